#include "PanelFolders.h"

#include "shared/Paths.h"

#include <cstdlib>

namespace quorvane::platform
{
namespace
{
juce::File userDirsFile()
{
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return juce::File (juce::String::fromUTF8 (config)).getChildFile ("user-dirs.dirs");
    return paths::homeDirectory().getChildFile (".config/user-dirs.dirs");
}

// One value of user-dirs.dirs: "$HOME/Music" or "/an/absolute/path", quoted; else an empty File.
juce::File userDirValue (const juce::String& value)
{
    const auto text = value.trim();
    if (! text.startsWithChar ('"') || ! text.endsWithChar ('"') || text.length() < 2)
        return {};
    const auto path = text.substring (1, text.length() - 1).replace ("\\\"", "\"").replace ("\\\\", "\\");
    if (path == "$HOME")
        return paths::homeDirectory();
    if (path.startsWith ("$HOME/"))
        return paths::homeDirectory().getChildFile (path.substring (6));
    if (path.startsWithChar ('/'))
        return juce::File (path);
    return {};
}
} // namespace

juce::File userMusicFolder()
{
    juce::StringArray lines;
    userDirsFile().readLines (lines);
    juce::File music;
    for (const auto& line : lines)
    {
        const auto trimmed = line.trimStart();
        if (trimmed.startsWith ("XDG_MUSIC_DIR="))
            music = userDirValue (trimmed.fromFirstOccurrenceOf ("=", false, false)); // the last one counts
    }
    if (! music.isDirectory() || music == paths::homeDirectory())
        return {};
    return music;
}

juce::File panelStartFolder (const juce::Array<juce::File>& preferred)
{
    for (const auto& folder : preferred)
        if (folder != juce::File() && folder.isDirectory())
            return folder;
    if (const auto music = userMusicFolder(); music != juce::File())
        return music;
    return paths::homeDirectory();
}

RememberedFolders::RememberedFolders (juce::File settingsFile) : file (std::move (settingsFile)) {}

juce::File RememberedFolders::get (const juce::String& name) const
{
    const auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName ("folders"))
        return {};
    const auto path = xml->getStringAttribute (name);
    return juce::File::isAbsolutePath (path) && path.startsWithChar ('/') ? juce::File (path) : juce::File();
}

void RememberedFolders::remember (const juce::String& name, const juce::File& folder)
{
    auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName ("folders"))
        xml = std::make_unique<juce::XmlElement> ("folders");
    if (xml->getStringAttribute (name) == folder.getFullPathName())
        return;
    xml->setAttribute (name, folder.getFullPathName());
    file.getParentDirectory().createDirectory();
    // Whole or not at all: written beside it, then moved over it.
    const auto part = file.getSiblingFile ("." + file.getFileName() + ".part");
    if (xml->writeTo (part) && part.moveFileTo (file))
        return;
    part.deleteFile();
}
} // namespace quorvane::platform
