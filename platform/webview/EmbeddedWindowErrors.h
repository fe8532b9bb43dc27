#pragma once

namespace quorvane::platform::detail
{
// X errors about a helper's window (it can vanish at any moment when the helper ends while
// JUCE still holds it embedded) are ignored; every other error goes to the handler that was
// installed before (in a plug-in that may be the host's, or Xlib's default, which exits).
void ignoreErrorsAboutEmbeddedWindow (unsigned long windowId);
} // namespace quorvane::platform::detail
