// Makes MP3 files for page tests and benchmarks: any file JUCE reads, encoded by libmp3lame at a
// constant bit rate, with the encoder's Info tag (delay and padding) in its first frame unless
// --no-tag, and an ID3v2 tag of `--id3 N` bytes in front when asked.
//
//   quorvane-mp3-encode <in.wav> <out.mp3> [--kbps 192] [--no-tag] [--id3 1000]

#include <juce_audio_formats/juce_audio_formats.h>
#include <lame/lame.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
struct LameDeleter
{
    void operator() (lame_global_flags* flags) const { lame_close (flags); }
};

// An ID3v2.3 tag of `size` bytes in all: one padded text frame (padding is zeros after the frames).
std::vector<unsigned char> id3Tag (int size)
{
    std::vector<unsigned char> tag (static_cast<size_t> (std::max (size, 32)), 0);
    const int body = static_cast<int> (tag.size()) - 10;
    const unsigned char header[] = { 'I', 'D', '3', 3, 0, 0,
        static_cast<unsigned char> ((body >> 21) & 0x7f), static_cast<unsigned char> ((body >> 14) & 0x7f),
        static_cast<unsigned char> ((body >> 7) & 0x7f), static_cast<unsigned char> (body & 0x7f) };
    std::copy (std::begin (header), std::end (header), tag.begin());
    const unsigned char frame[] = { 'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 0, 'm', 'i', 'x', '!' };
    std::copy (std::begin (frame), std::end (frame), tag.begin() + 10);
    return tag;
}

int fail (const char* message)
{
    std::fprintf (stderr, "quorvane-mp3-encode: %s\n", message);
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return fail ("usage: quorvane-mp3-encode <in> <out.mp3> [--kbps N] [--no-tag] [--id3 BYTES]");
    int kbps = 192;
    bool tag = true;
    int id3 = 0;
    for (int i = 3; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        if (arg == "--kbps" && i + 1 < argc)
            kbps = std::atoi (argv[++i]);
        else if (arg == "--id3" && i + 1 < argc)
            id3 = std::atoi (argv[++i]);
        else if (arg == "--no-tag")
            tag = false;
        else
            return fail ("unknown option");
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (juce::String (argv[1]))));
    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2 || reader->lengthInSamples < 1)
        return fail ("cannot read the input as mono or stereo audio");
    const int channels = static_cast<int> (reader->numChannels);

    std::unique_ptr<lame_global_flags, LameDeleter> lame (lame_init());
    lame_set_in_samplerate (lame.get(), static_cast<int> (reader->sampleRate));
    lame_set_out_samplerate (lame.get(), static_cast<int> (reader->sampleRate));
    lame_set_num_channels (lame.get(), channels);
    lame_set_mode (lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate (lame.get(), kbps);
    lame_set_VBR (lame.get(), vbr_off);
    lame_set_bWriteVbrTag (lame.get(), tag ? 1 : 0);
    lame_set_quality (lame.get(), 5);
    if (lame_init_params (lame.get()) < 0)
        return fail ("the encoder refused these settings");

    std::unique_ptr<std::FILE, int (*) (std::FILE*)> out (std::fopen (argv[2], "wb"), std::fclose);
    if (out == nullptr)
        return fail ("cannot write the output");
    const auto prefix = id3 > 0 ? id3Tag (id3) : std::vector<unsigned char> {};
    std::fwrite (prefix.data(), 1, prefix.size(), out.get());

    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer (channels, block);
    std::vector<unsigned char> encoded (static_cast<size_t> (block * 5 / 4 + 7200));
    for (juce::int64 at = 0; at < reader->lengthInSamples; at += block)
    {
        const int n = static_cast<int> (std::min<juce::int64> (block, reader->lengthInSamples - at));
        buffer.clear(); // what a reader leaves unwritten is silence
        reader->read (&buffer, 0, n, at, true, channels > 1);
        const int bytes = lame_encode_buffer_ieee_float (lame.get(), buffer.getReadPointer (0),
            buffer.getReadPointer (channels > 1 ? 1 : 0), n, encoded.data(), static_cast<int> (encoded.size()));
        if (bytes < 0)
            return fail ("the encoder failed");
        std::fwrite (encoded.data(), 1, static_cast<size_t> (bytes), out.get());
    }
    const int tail = lame_encode_flush (lame.get(), encoded.data(), static_cast<int> (encoded.size()));
    if (tail < 0)
        return fail ("the encoder failed");
    std::fwrite (encoded.data(), 1, static_cast<size_t> (tail), out.get());

    if (tag)
    {
        // The Info frame was written first as a placeholder; now that the counts are known, fill it.
        unsigned char frame[2880];
        const auto size = lame_get_lametag_frame (lame.get(), frame, sizeof (frame));
        if (size == 0 || size > sizeof (frame))
            return fail ("no Info tag");
        std::fseek (out.get(), static_cast<long> (prefix.size()), SEEK_SET);
        std::fwrite (frame, 1, size, out.get());
    }
    return std::ferror (out.get()) ? fail ("cannot write the output") : 0;
}
