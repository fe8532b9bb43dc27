#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::paths
{
// Per-user folders of both deliverables. On macOS these are the Library folders;
// on Linux the XDG base directories (cache, state, config), each with a "Quorvane" child.
juce::File homeDirectory();
juce::File cacheRoot();    // ~/Library/Caches/Quorvane            | $XDG_CACHE_HOME/Quorvane
juce::File logsRoot();     // ~/Library/Logs/Quorvane              | $XDG_STATE_HOME/Quorvane
juce::File settingsRoot(); // ~/Library/Application Support/Quorvane | $XDG_CONFIG_HOME/Quorvane

juce::File masterImportsDir();   // cacheRoot()/master-imports
juce::File pluginImportsDir();   // cacheRoot()/imports
juce::File masterPreviewsDir();  // cacheRoot()/master-previews
juce::File masterLogFile();      // logsRoot()/master.log (before QUORVANE_MASTER_LOG)
juce::File pluginLogFile();      // logsRoot()/spike.log
juce::File pluginSettingsFile(); // settingsRoot()/Quorvane.settings
juce::File masterFoldersFile();  // settingsRoot()/master-folders.xml: where the panels were last used
juce::File masterDownloadsList(); // the master downloads in progress: logsRoot() (the XDG state
                                  // folder) | settingsRoot() on macOS, master-downloads.json
juce::File masterReceiptsDir();  // receipts of paid masters not saved yet: logsRoot() (the XDG
                                  // state folder) | settingsRoot() on macOS, paid-masters

// A leading "~" names the home directory; anything else must be an absolute path.
juce::File expandUserPath (const juce::String& path);
} // namespace quorvane::paths
