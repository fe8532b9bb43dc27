// A host with no user interface and no X of its own (no JUCE, no toolkit): loads the LV2 bundle,
// runs audio through it for a while, then removes the instance and exits 0. Its only other job is
// to stay alive: the display test below runs it with DISPLAY unset and breaks an X server under it.
//
// bare_lv2_host <shared object> <plug-in URI> <ready file> <go-on file>
//   creates <ready file> once the instance runs audio, then runs audio until <go-on file> exists,
//   one second more, and exits.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
std::map<std::string, LV2_URID> uris;

LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    const auto found = uris.find (uri);
    if (found != uris.end())
        return found->second;
    const auto id = static_cast<LV2_URID> (uris.size() + 1);
    uris.emplace (uri, id);
    return id;
}

bool exists (const char* path)
{
    struct stat info {};
    return ::stat (path, &info) == 0;
}

constexpr uint32_t blockFrames = 512;
constexpr uint32_t atomBytes = 8192;

struct AtomBuffer
{
    alignas (8) uint8_t bytes[atomBytes] {};
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (bytes); }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: bare_lv2_host <shared object> <URI> <ready file> <go-on file>\n");
        return 2;
    }

    void* library = ::dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf (stderr, "bare_lv2_host: %s\n", ::dlerror());
        return 2;
    }
    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (::dlsym (library, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = nullptr;
    for (uint32_t i = 0; entry != nullptr && (descriptor = entry (i)) != nullptr; ++i)
        if (std::strcmp (descriptor->URI, argv[2]) == 0)
            break;
    if (descriptor == nullptr)
    {
        std::fprintf (stderr, "bare_lv2_host: no plug-in %s\n", argv[2]);
        return 2;
    }

    LV2_URID_Map map { nullptr, mapUri };
    const int32_t maxBlock = blockFrames;
    const int32_t sequenceBytes = atomBytes;
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), mapUri (nullptr, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), mapUri (nullptr, LV2_ATOM__Int), &sequenceBytes },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    const auto bundle = std::string (argv[1]).substr (0, std::string (argv[1]).rfind ('/') + 1);
    LV2_Handle instance = descriptor->instantiate (descriptor, 48000.0, bundle.c_str(), features);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "bare_lv2_host: instantiate failed\n");
        return 2;
    }

    // Ports as the bundle's dsp.ttl numbers them: audio in 0-1, out 2-3, atom in 4, out 5,
    // latency 6, free-wheeling 7, enabled 8.
    std::vector<float> in[2] { std::vector<float> (blockFrames), std::vector<float> (blockFrames) };
    std::vector<float> out[2] { std::vector<float> (blockFrames), std::vector<float> (blockFrames) };
    AtomBuffer control, notify;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    void* ports[] { in[0].data(), in[1].data(), out[0].data(), out[1].data(), control.bytes, notify.bytes, &latency, &freeWheeling, &enabled };
    for (uint32_t i = 0; i < sizeof (ports) / sizeof (ports[0]); ++i)
        descriptor->connect_port (instance, i, ports[i]);

    if (descriptor->activate != nullptr)
        descriptor->activate (instance);

    uint64_t frame = 0;
    bool passedThrough = true;
    const auto runBlock = [&]
    {
        for (uint32_t i = 0; i < blockFrames; ++i, ++frame)
            in[0][i] = in[1][i] = 0.25f * (float) std::sin (0.05 * (double) frame);
        control.sequence()->atom = { sizeof (LV2_Atom_Sequence_Body), mapUri (nullptr, LV2_ATOM__Sequence) };
        control.sequence()->body = { 0, 0 };
        notify.sequence()->atom = { atomBytes - sizeof (LV2_Atom), mapUri (nullptr, LV2_ATOM__Chunk) };
        descriptor->run (instance, blockFrames);
        passedThrough = passedThrough && in[0] == out[0] && in[1] == out[1];
    };

    for (int i = 0; i < 10; ++i)
        runBlock();
    std::ofstream (argv[3]) << "running\n";

    while (! exists (argv[4]))
        runBlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (1);
    while (std::chrono::steady_clock::now() < until)
        runBlock();

    if (descriptor->deactivate != nullptr)
        descriptor->deactivate (instance);
    descriptor->cleanup (instance);

    std::printf ("bare_lv2_host: %llu frames, %s\n", (unsigned long long) frame, passedThrough ? "passed through" : "CHANGED");
    return passedThrough ? 0 : 1;
}
