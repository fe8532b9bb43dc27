#pragma once

#include <juce_core/juce_core.h>

// The sentences the session shows to the user. Everything else goes only to the log.
namespace quorvane::master::text
{
extern const juce::String masterFailed;
extern const juce::String masterFailedNetwork;
extern const juce::String checkoutFailed;
extern const juce::String verifyFailed;
extern const juce::String invalidCode;
extern const juce::String freeCodeFailed;
extern const juce::String downloadFailed;
extern const juce::String downloadConnectionFailed;
extern const juce::String notAWav;
extern const juce::String checkoutCancelled;
extern const juce::String checkoutStillOpenOtherCode;
// The browser asked to show the checkout did not open: in the checkout window, and back from it.
extern const juce::String browserDidNotOpenInWindow;
extern const juce::String browserDidNotOpenLeftOpen;
extern const juce::String rejectUpload;
extern const juce::String tooLarge;
extern const juce::String tooLong;
extern const juce::String tooManyChannels;
extern const juce::String tooManyCompressedChannels;
extern const juce::String sampleRateNotTaken;
// Audio of a kind ("CAF", "Opus", …) that the page's player in this build cannot play.
juce::String cannotPlay (const juce::String& kind);
// A name as the sentences quote it: between typographic quotes.
juce::String quoted (const juce::String& name);
// A mix that is no longer where it was handed over or picked.
juce::String movedOrRemoved (const juce::String& name);
extern const juce::String paidMasterNotSaved;
// A save that failed for want of space (ENOSPC, EDQUOT): the path, the error's own reason, and
// that the paid master is still held. "" for any other error.
juce::String diskFull (const juce::String& path, int errorCode);
} // namespace quorvane::master::text
