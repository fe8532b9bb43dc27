#pragma once

#include "platform/webview/WebBrowserComponent.h"

#include <optional>

namespace quorvane::platform
{
// The type an import is served as: the recorded type when it is an audio type, else
// "application/octet-stream" (a page-announced type never makes an import a page or a script).
juce::String importMimeType (const juce::String& recordedType);

// The whole content of a regular file of at most 100 MiB (the largest mix), or nothing. Never
// blocks on a pipe or device and never logs.
std::optional<WebBrowserComponent::Resource> fileResource (const juce::File& file, const juce::String& mimeType);
} // namespace quorvane::platform
