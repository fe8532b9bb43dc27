#pragma once

#include "session/PaidReceipt.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace quorvane::master
{
// The receipts of paid masters not saved yet, one file per master in a folder of the state
// folder: user-only (folder 0700, files 0600) and written atomically (a temporary file, flushed,
// renamed over the old one), so a crash leaves the earlier receipt or the new one, never half of
// one. Several instances keep theirs side by side; each removes only what it wrote.
class PaidReceipts
{
public:
    explicit PaidReceipts (juce::File folder);

    // Follows the session: writes its receipt when it changed (or when the last write failed),
    // and removes the one written before once the session keeps none or another one. Answers
    // whether the receipt asked for is on disk (true for none).
    bool keep (const std::optional<PaidReceipt>& receipt);

    // Writes the receipt of a master this run no longer holds, for the next start to check;
    // this run does not remove it.
    bool leaveForNextStart (const PaidReceipt& receipt);

    // Why the last write failed ("" when it did not).
    juce::String lastFailure() const { return failure; }

    // What the person is told when the receipt of a paid master could not be written.
    static juce::String notSafeText (const juce::String& reason);

    struct Earlier
    {
        std::vector<PaidReceipt> receipts; // newest first
        int unreadable = 0;                // removed: not a receipt this program wrote
    };

    // What earlier runs left: the receipts on disk that this run did not write. Removes what
    // cannot be read and the temporary files of an interrupted write.
    Earlier earlier();

    void remove (const PaidReceipt& receipt);

    // The file of a master's receipt (its name is derived from the master's key, never the key).
    juce::File fileFor (const juce::String& objectKey) const;

private:
    bool write (const PaidReceipt& receipt);

    const juce::File folder;
    std::optional<PaidReceipt> kept;
    bool keptOnDisk = true;
    juce::String failure;
};
} // namespace quorvane::master
