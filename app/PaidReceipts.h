#pragma once

#include "session/PaidReceipt.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace quorvane::master
{
// The receipts of paid masters not saved yet and of checkouts that may still be paid, one file per
// master in a folder of the state folder: user-only (folder 0700, files 0600) and written
// atomically (a temporary file, flushed, renamed over the old one), so a crash leaves the earlier
// receipt or the new one, never half of one. Several instances keep theirs side by side; each
// removes only what it wrote.
class PaidReceipts
{
public:
    explicit PaidReceipts (juce::File folder);

    // Follows the session: writes each receipt that is new or changed (or whose last write
    // failed), and removes those this run wrote for masters no longer among them. Answers whether
    // every receipt asked for is on disk.
    bool keepAll (const std::vector<PaidReceipt>& receipts);

    // The same for one receipt, or none.
    bool keep (const std::optional<PaidReceipt>& receipt);

    // Whether the receipt kept for that master is on disk (its last write did not fail).
    bool isOnDisk (const juce::String& objectKey) const;

    // Writes the receipt of a master this run no longer keeps, for the next start (or a later
    // offer) to take: this run no longer removes it with keepAll.
    bool leaveForNextStart (const PaidReceipt& receipt);

    // Why the last write failed ("" when it did not).
    juce::String lastFailure() const { return failure; }

    // What the person is told when the receipt of a paid master could not be written.
    static juce::String notSafeText (const juce::String& reason);

    // What the person is told when the receipt of a checkout that may still be paid could not be written.
    static juce::String checkoutNotSafeText (const juce::String& reason);

    struct Earlier
    {
        std::vector<PaidReceipt> receipts; // newest first
        int unreadable = 0;                // set aside: nothing in it reads as a receipt of this program
    };

    // What earlier runs left: the receipts on disk that this run did not write. Sets aside (keeps
    // under another name) what cannot be read, taking from a receipt cut short what it still holds
    // whole; removes the temporary files of an interrupted write.
    Earlier earlier();

    void remove (const PaidReceipt& receipt);

    // The file of a master's receipt (its name is derived from the master's key, never the key).
    juce::File fileFor (const juce::String& objectKey) const;

private:
    bool write (const PaidReceipt& receipt);

    // This run keeps no receipt for that master any more (its file stays as it is).
    void forget (const juce::String& objectKey);

    const juce::File folder;
    std::vector<PaidReceipt> kept;       // as asked for last, one per master
    juce::StringArray notWritten;        // masters whose receipt's last write failed
    juce::String failure;
};
} // namespace quorvane::master
