#include "DownloadLeftovers.h"

#include "session/MasterSession.h"

namespace quorvane::master
{
namespace
{
// Only a regular file with one of our hidden download names, whatever the list says.
bool isOurKindOfFile (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.startsWithChar ('.') && (name.endsWith (".download") || name.endsWith (".download.part"))
        && file.existsAsFile() && ! file.isSymbolicLink();
}
} // namespace

DownloadLeftovers::DownloadLeftovers (juce::File listFileIn) : listFile (std::move (listFileIn)) {}

// The list may hold another instance's entries too (one that started while ours did not answer):
// only our own are added and taken out.
void DownloadLeftovers::remember (const juce::File& destination)
{
    const auto temporary = MasterSession::temporaryDownloadFile (destination);
    remembered.addIfNotAlreadyThere (temporary.getFullPathName());
    remembered.addIfNotAlreadyThere (temporary.getFullPathName() + ".part");

    auto all = load();
    all.mergeArray (remembered);
    save (all);
}

void DownloadLeftovers::forgetAll()
{
    if (remembered.isEmpty())
        return;
    auto all = load();
    for (const auto& path : remembered)
        all.removeString (path);
    remembered.clear();
    save (all);
}

juce::Array<juce::File> DownloadLeftovers::removeLeftovers()
{
    juce::Array<juce::File> removed;
    for (const auto& path : load())
    {
        if (! path.startsWithChar ('/'))
            continue;
        const juce::File file (path);
        if (isOurKindOfFile (file) && file.deleteFile())
            removed.add (file);
    }
    remembered.clear();
    if (listFile.exists())
        (void) listFile.deleteFile();
    return removed;
}

// The list file: each path in UTF-8, ended by a NUL (the one character no path holds).
juce::StringArray DownloadLeftovers::load() const
{
    juce::MemoryBlock data;
    juce::StringArray paths;
    if (! listFile.loadFileAsData (data))
        return paths;

    const auto* bytes = static_cast<const char*> (data.getData());
    for (size_t start = 0, i = 0; i < data.getSize(); ++i)
    {
        if (bytes[i] != '\0')
            continue;
        if (juce::CharPointer_UTF8::isValidString (bytes + start, (int) (i - start)))
            paths.add (juce::String::fromUTF8 (bytes + start, (int) (i - start)));
        start = i + 1;
    }
    return paths;
}

void DownloadLeftovers::save (const juce::StringArray& paths) const
{
    if (paths.isEmpty())
    {
        (void) listFile.deleteFile();
        return;
    }
    juce::MemoryOutputStream data;
    for (const auto& path : paths)
    {
        data << path;
        data.writeByte (0);
    }
    (void) listFile.getParentDirectory().createDirectory();
    (void) listFile.replaceWithData (data.getData(), data.getDataSize());
}
} // namespace quorvane::master
