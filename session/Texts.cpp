#include "Texts.h"

#include "shared/MixKind.h"
#include "shared/MixRule.h"

#include <cerrno>
#include <system_error>

namespace quorvane::master::text
{
const juce::String masterFailed ("Mastering failed. Please try again.");
const juce::String masterFailedNetwork ("Mastering failed. Check your connection.");
const juce::String checkoutFailed ("Could not start checkout. Please try again.");
const juce::String verifyFailed ("Could not verify payment.");
const juce::String invalidCode ("Invalid discount code.");
const juce::String freeCodeFailed ("Could not apply free discount code.");
const juce::String downloadFailed ("Could not prepare the WAV. Please try again.");
const juce::String downloadConnectionFailed ("The connection failed while downloading your master. Check your connection and try again.");
const juce::String notAWav ("The downloaded file is not a WAV. Please try again.");
const juce::String checkoutCancelled ("Checkout cancelled. Your master is still here.");
const juce::String checkoutStillOpenOtherCode (juce::CharPointer_UTF8 ("This master\u2019s checkout is still open, so a payment there may still go through. "
                                                                      "Complete that checkout, or cancel it on its page, before you use another code."));
const juce::String browserDidNotOpenInWindow ("Your browser did not open. Complete the payment in the checkout window, or try again.");
const juce::String browserDidNotOpenLeftOpen ("Your browser did not open. Your checkout is still open: Complete checkout to go back to it here.");
const juce::String rejectUpload ("Please choose an audio file (WAV, MP3, FLAC, AIFF, M4A, or similar) from Files or your export folder.");
const juce::String tooLarge ("Choose an audio file up to " + juce::String (mix::maxBytes / 1048576) + " MiB.");
const juce::String tooLong ("Choose a track no longer than 20 minutes.");
const juce::String tooManyChannels ("Choose a file with at most " + juce::String (mix::maxChannels) + " channels.");
const juce::String tooManyCompressedChannels (mix::text::tooManyCompressedChannels());
const juce::String sampleRateNotTaken ("Choose a file with a sample rate from " + juce::String ((int) (mix::minSampleRate / 1000)) + " kHz to "
                                       + juce::String ((int) (mix::maxSampleRate / 1000)) + " kHz.");
juce::String cannotPlay (const juce::String& kind)
{
    return mix::text::cannotPlay (kind);
}
juce::String quoted (const juce::String& name)
{
    return juce::String::fromUTF8 ("\xe2\x80\x9c") + name + juce::String::fromUTF8 ("\xe2\x80\x9d");
}
juce::String movedOrRemoved (const juce::String& name)
{
    return quoted (name) + " was moved or removed. Open it again from where it is now.";
}
juce::String diskFull (const juce::String& path, int errorCode)
{
    if (errorCode != ENOSPC && errorCode != EDQUOT)
        return {};
    return "Could not write " + path + ": the disk is full (" + juce::String (std::generic_category().message (errorCode))
           + "). Your master is still here: free some space or choose another folder, then download it again.";
}
const juce::String paidMasterNotSaved ("Your paid master is not saved yet. Download it first, or discard it.");
} // namespace quorvane::master::text
