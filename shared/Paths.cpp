#include "Paths.h"

#include <cstdlib>

namespace quorvane::paths
{
namespace
{
#if ! JUCE_MAC
// An XDG variable counts only when it is set to an absolute path.
juce::File xdgBase (const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv (variable); value != nullptr && value[0] == '/')
        return juce::File (juce::String::fromUTF8 (value));

    return homeDirectory().getChildFile (fallbackBelowHome);
}
#endif
} // namespace

juce::File homeDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File cacheRoot()
{
#if JUCE_MAC
    return homeDirectory().getChildFile ("Library/Caches/Quorvane");
#else
    return xdgBase ("XDG_CACHE_HOME", ".cache").getChildFile ("Quorvane");
#endif
}

juce::File logsRoot()
{
#if JUCE_MAC
    return homeDirectory().getChildFile ("Library/Logs/Quorvane");
#else
    return xdgBase ("XDG_STATE_HOME", ".local/state").getChildFile ("Quorvane");
#endif
}

juce::File settingsRoot()
{
#if JUCE_MAC
    return homeDirectory().getChildFile ("Library/Application Support/Quorvane");
#else
    return xdgBase ("XDG_CONFIG_HOME", ".config").getChildFile ("Quorvane");
#endif
}

juce::File masterImportsDir()   { return cacheRoot().getChildFile ("master-imports"); }
juce::File pluginImportsDir()   { return cacheRoot().getChildFile ("imports"); }
juce::File masterPreviewsDir()  { return cacheRoot().getChildFile ("master-previews"); }
juce::File masterLogFile()      { return logsRoot().getChildFile ("master.log"); }
juce::File pluginLogFile()      { return logsRoot().getChildFile ("spike.log"); }
juce::File pluginSettingsFile() { return settingsRoot().getChildFile ("Quorvane.settings"); }
juce::File masterFoldersFile()  { return settingsRoot().getChildFile ("master-folders.xml"); }

juce::File masterDownloadsList()
{
#if JUCE_MAC
    return settingsRoot().getChildFile ("master-downloads.json");
#else
    return logsRoot().getChildFile ("master-downloads.json");
#endif
}

juce::File masterReceiptsDir()
{
#if JUCE_MAC
    return settingsRoot().getChildFile ("paid-masters");
#else
    return logsRoot().getChildFile ("paid-masters");
#endif
}

juce::File expandUserPath (const juce::String& path)
{
    if (path == "~")
        return homeDirectory();

    if (path.startsWith ("~/"))
        return homeDirectory().getChildFile (path.substring (2));

    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace quorvane::paths
