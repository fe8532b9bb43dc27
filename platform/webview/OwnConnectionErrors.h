#pragma once

namespace quorvane::platform::detail
{
// X errors on the framework's own connection to the display are ignored: they concern only this
// code's windows and queries (a helper's window that vanished while embedded, a focused window
// that is gone by the time JUCE looks at it). JUCE installs no handler of its own in a plug-in,
// so they would reach the host's handler, which may end the host (GTK's does). Errors on every
// other connection go to the handler that was installed before. Installed once, at the first call.
void ignoreErrorsOnOwnConnection();
} // namespace quorvane::platform::detail
