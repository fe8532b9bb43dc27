#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::platform
{
// The user's music folder as `xdg-user-dir MUSIC` names it: XDG_MUSIC_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs), "$HOME/…" or an absolute path.
// An empty File when it is not set, is not an existing folder, or is the home folder itself (how
// that file turns a folder off).
juce::File userMusicFolder();

// The folder a file panel starts in: the first of `preferred` that is an existing folder, else the
// user's music folder, else the home folder.
juce::File panelStartFolder (const juce::Array<juce::File>& preferred);

// Folders remembered under a name across runs (the last one a panel was used in), in a small
// settings file of their own, written at each change; a file that cannot be read or written
// remembers nothing, and says nothing.
class RememberedFolders
{
public:
    explicit RememberedFolders (juce::File settingsFile);

    // The folder last remembered under this name, or an empty File.
    juce::File get (const juce::String& name) const;
    void remember (const juce::String& name, const juce::File& folder);

private:
    const juce::File file;
};
} // namespace quorvane::platform
