#pragma once

// The shipped Quorvane Master driven to a paid master or a checkout against the local stand-in,
// with what the paid-master tests look at: the windows it shows and their keys, the receipts in its
// state folder, and receipts an earlier run left.
#include "MixFixture.h"
#include "RunningProgram.h"

#include "app/PaidReceipts.h"

#include <cstring>

namespace quorvane::master
{
using namespace test;

inline constexpr const char* promptTitle = "Save your paid master?";

inline bool isWav (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() <= 44)
        return false;
    const auto* data = static_cast<const char*> (bytes.getData());
    return std::memcmp (data, "RIFF", 4) == 0 && std::memcmp (data + 8, "WAVE", 4) == 0;
}

class PaidMaster : public RunningProgram
{
protected:
    explicit PaidMaster (const juce::File& shotsFolder = juce::File (QUORVANE_PAID_DIR)) : RunningProgram (shotsFolder) {}

    void SetUp() override
    {
        createDesktopAtoms();
        RunningProgram::SetUp();
        mix = writeMix (home.getChildFile ("Night Drive.wav"), 12.0);
        saved = home.getChildFile ("Downloads/Night Drive (Quorvane Master).wav");
    }

    // With the mix handed over, or without (a later start); `drive` is put in front of the page
    // script as window.PAID_DRIVE.
    void start (const juce::String& drive = "{}", bool withMix = true)
    {
        startDriving (juce::File (QUORVANE_PAID_DRIVE), "PAID_DRIVE", drive, withMix);
    }

    // With the page script `script`, window.<name> = `options` in front of it.
    void startDriving (const juce::File& script, const juce::String& name, const juce::String& options, bool withMix)
    {
        std::vector<std::string> arguments { "--page-script", pageScript (script, name, options).toStdString() };
        if (withMix)
            arguments.push_back (mix.getFullPathName().toStdString());
        startProgram (arguments);
    }

    int count (const juce::String& fragment) const
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.contains (fragment) ? 1 : 0;
        return n;
    }

    bool windowShown (const std::string& title) const { return desktop.windowNamed (title).has_value(); }

    // Keys pressed in the shown window with this title.
    bool typeInto (const std::string& title, const std::string& keys) const
    {
        const auto window = desktop.windowNamed (title);
        return window && pressKeysIn (window->id, keys);
    }

    bool pressCloseButton (const std::string& title) const
    {
        const auto window = desktop.windowNamed (title);
        return window && desktop.pressCloseButton (window->id);
    }

    // Keys for the window with this title once it is shown, typed once: the window goes.
    bool answer (const std::string& title, const std::string& keys, int shownWithinMs) const
    {
        return eventually ([&] { return windowShown (title); }, shownWithinMs) && typeInto (title, keys)
               && eventually ([&] { return ! windowShown (title); }, 30000);
    }

    bool answerPrompt (const std::string& keys, const std::string& title = promptTitle) const { return answer (title, keys, 30000); }

    // The save panel takes its proposal: the home's Downloads and the suggested name.
    bool answerSavePanel() const { return answer ("Save your master", "Return", 120000); }

    void reachPaid()
    {
        start();
        ASSERT_TRUE (logHas ("[js] paid-drive: paid")) << logText();
    }

    juce::File receipts() const { return scratch.getChildFile ("state/Quorvane/paid-masters"); }

    juce::Array<juce::File> receiptFiles() const { return receipts().findChildFiles (juce::File::findFiles, false, "*.json"); }

    // A master made and paid for with the free code at the stand-in, left unsaved by an earlier
    // run: its receipt is in the state folder, dated `minutesAgo`.
    PaidReceipt leftUnsaved (const juce::String& trackName, int minutesAgo)
    {
        const auto file = writeMix (scratch.getChildFile (trackName), 3.0);
        juce::StringPairArray fields;
        fields.set ("stylePreset", "WARM");
        fields.set ("targetLufs", "-13");
        fields.set ("trackTitle", trackName);
        const auto made = juce::JSON::parse (stand.transport.postMultipart (stand.base() + "/master", fields, "file", file, "audio/wav", {}, {}).body);
        const auto key = made["objectKey"].toString();
        const auto order = juce::JSON::parse (stand.transport.postJson (stand.base() + "/api/discount/redeem",
                                                                        testing::jsonObject ({ { "code", "FREEMASTER" }, { "objectKey", key } }), {}).body);
        PaidReceipt receipt;
        receipt.objectKey = key;
        receipt.freeOrderId = order["freeOrderId"].toString();
        receipt.paymentConfirmed = true;
        receipt.trackName = trackName;
        receipt.settings.style = "Warm";
        receipt.settings.target = -13;
        receipt.suggestedFileName = juce::File (trackName).getFileNameWithoutExtension() + " (Quorvane Master).wav";
        receipt.expiresAt = made["expiresAt"].toString();
        receipt.analysisBefore = made["analysisBefore"];
        receipt.analysisAfter = made["analysisAfter"];
        EXPECT_TRUE (key.startsWith ("mk_") && receipt.freeOrderId.isNotEmpty()) << juce::JSON::toString (made);
        keepReceipt (receipt, minutesAgo);
        return receipt;
    }

    void keepReceipt (const PaidReceipt& receipt, int minutesAgo)
    {
        PaidReceipts (receipts()).keep (receipt);
        const auto file = PaidReceipts (receipts()).fileFor (receipt.objectKey);
        ASSERT_TRUE (file.existsAsFile());
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (minutesAgo)));
    }

    Desktop desktop;
    juce::File mix, saved;
};

} // namespace quorvane::master
