#include "PaidReceipts.h"

#include "shared/Log.h"
#include "shared/PartFile.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::master
{
namespace
{
constexpr const char* prefix = "receipt-";
constexpr const char* extension = ".json";
constexpr const char* temporaryMark = ".tmp-";
constexpr juce::int64 maxReceiptBytes = 65536;

// A regular file of ours, not a link someone put in its place.
bool isPlainFile (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// What a receipt cut short still holds: its object up to the last member it holds whole (the
// text before the last comma between its own members), closed. Void when there is no such member.
juce::var wholeMembersOf (const juce::String& text)
{
    const auto bytes = text.toStdString();
    std::size_t start = bytes.find_first_not_of (" \t\r\n");
    if (start == std::string::npos || bytes[start] != '{')
        return {};

    int depth = 0;
    bool inString = false, escaped = false;
    std::size_t lastMemberEnd = std::string::npos;
    for (std::size_t i = start; i < bytes.size(); ++i)
    {
        const char c = bytes[i];
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
        {
            if (--depth <= 0)
                break; // whole after all, or not JSON: the parser has had its say
        }
        else if (c == ',' && depth == 1)
            lastMemberEnd = i;
    }
    if (lastMemberEnd == std::string::npos)
        return {};
    return juce::JSON::parse (juce::String::fromUTF8 (bytes.data() + start, (int) (lastMemberEnd - start)) + "}");
}

// Kept beside the receipts under a name they are never read by: a receipt is the only record of
// money that may have been paid.
juce::File setAside (const juce::File& file)
{
    auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");
    if (aside.exists())
        aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::Uuid().toString());
    return file.moveFileTo (aside) ? aside : file;
}
} // namespace

PaidReceipts::PaidReceipts (juce::File folderIn) : folder (std::move (folderIn)) {}

juce::String PaidReceipts::notSafeText (const juce::String& reason)
{
    return "Your paid master is not yet safe on disk: Quorvane Master could not keep a record of it"
           + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
           + ", so it would be lost if the program ended now. Save it now with \u201cDownload master\u201d.";
}

juce::String PaidReceipts::checkoutNotSafeText (const juce::String& reason)
{
    return "Quorvane Master could not keep a record of your open checkout on disk"
           + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
           + ". A payment made there is picked up while Quorvane Master stays open, but not after you quit. "
             "Keep it open until the payment is through, or cancel the checkout on its page.";
}

juce::File PaidReceipts::fileFor (const juce::String& objectKey) const
{
    return folder.getChildFile (prefix + juce::String::toHexString (objectKey.hashCode64()).paddedLeft ('0', 16) + extension);
}

bool PaidReceipts::keepAll (const std::vector<PaidReceipt>& receipts)
{
    const auto keptFor = [] (const std::vector<PaidReceipt>& list, const juce::String& key) -> const PaidReceipt*
    {
        for (const auto& receipt : list)
            if (receipt.objectKey == key)
                return &receipt;
        return nullptr;
    };

    for (const auto& before : kept)
        if (keptFor (receipts, before.objectKey) == nullptr)
        {
            (void) fileFor (before.objectKey).deleteFile();
            notWritten.removeString (before.objectKey);
        }

    bool allOnDisk = true;
    for (const auto& receipt : receipts)
    {
        const auto* before = keptFor (kept, receipt.objectKey);
        if (before != nullptr && *before == receipt && ! notWritten.contains (receipt.objectKey))
            continue;
        if (write (receipt))
        {
            notWritten.removeString (receipt.objectKey);
            continue;
        }
        notWritten.addIfNotAlreadyThere (receipt.objectKey);
        allOnDisk = false;
        log::write ("paid master receipt not written to " + folder.getFullPathName() + " (" + failure + "); tried again at the next change");
    }

    kept = receipts;
    return allOnDisk;
}

bool PaidReceipts::keep (const std::optional<PaidReceipt>& receipt)
{
    return keepAll (receipt.has_value() ? std::vector<PaidReceipt> { *receipt } : std::vector<PaidReceipt> {});
}

bool PaidReceipts::isOnDisk (const juce::String& objectKey) const
{
    return ! notWritten.contains (objectKey);
}

void PaidReceipts::forget (const juce::String& objectKey)
{
    kept.erase (std::remove_if (kept.begin(), kept.end(), [&] (const PaidReceipt& r) { return r.objectKey == objectKey; }), kept.end());
    notWritten.removeString (objectKey);
}

bool PaidReceipts::leaveForNextStart (const PaidReceipt& receipt)
{
    forget (receipt.objectKey);
    if (write (receipt))
        return true;
    log::write ("paid master receipt for the next start not written to " + folder.getFullPathName() + " (" + failure + ")");
    return false;
}

bool PaidReceipts::write (const PaidReceipt& receipt)
{
    const auto failed = [this] (int code)
    {
        failure = std::generic_category().message (code != 0 ? code : EIO);
        return false;
    };
    failure = {};

    // mkdir again for the reason itself: the framework's last call may have been about a parent.
    if (! folder.createDirectory() && ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
        return failed (errno == EEXIST ? ENOTDIR : errno); // something else in the folder's place
    if (::chmod (folder.getFullPathName().toRawUTF8(), 0700) != 0)
        return failed (errno);

    const auto target = fileFor (receipt.objectKey);
    const auto text = juce::JSON::toString (receipt.toVar(), true).toStdString();
    PartFile temporary (folder.getChildFile ("." + target.getFileName() + temporaryMark + juce::Uuid().toString()), 0600);
    if (! temporary.create() || ! temporary.write (text.data(), text.size()) || ! temporary.close (true))
        return failed (temporary.failureCode()); // the temporary file goes with `temporary`
    if (! temporary.moveOnto (target))
        return failed (errno);

    // The rename itself reaches the disk too.
    if (const int dir = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0)
    {
        (void) ::fsync (dir);
        ::close (dir);
    }
    return true;
}

PaidReceipts::Earlier PaidReceipts::earlier()
{
    Earlier found;
    std::vector<std::pair<juce::Time, PaidReceipt>> dated;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto name = file.getFileName();
        if (name.startsWithChar ('.') && name.contains (temporaryMark))
        {
            (void) file.deleteFile(); // an interrupted write: the receipt before it is still there
            continue;
        }
        const bool keptByThisRun = std::any_of (kept.begin(), kept.end(), [&] (const PaidReceipt& r) { return file == fileFor (r.objectKey); });
        if (! name.startsWith (prefix) || ! name.endsWith (extension) || keptByThisRun)
            continue;

        std::optional<PaidReceipt> receipt;
        bool cutShort = false;
        if (isPlainFile (file) && file.getSize() <= maxReceiptBytes)
        {
            const auto text = file.loadFileAsString();
            receipt = PaidReceipt::fromVar (juce::JSON::parse (text));
            if (! receipt.has_value())
            {
                // Cut short (a write the disk could not finish): what it still names is followed.
                receipt = PaidReceipt::fromVar (wholeMembersOf (text));
                cutShort = receipt.has_value();
            }
        }
        const auto when = file.getLastModificationTime();
        if (! receipt.has_value() || fileFor (receipt->objectKey) != file)
        {
            log::write ("paid master receipt unreadable, set aside: " + setAside (file).getFileName());
            ++found.unreadable;
            continue;
        }
        if (cutShort)
            log::write ("paid master receipt cut short, set aside as " + setAside (file).getFileName() + "; what it names is followed");
        receipt->trackName = receipt->nameOrFallback (when);
        dated.emplace_back (when, *receipt);
    }

    // Newest first: the master paid for last is the one the person remembers.
    std::stable_sort (dated.begin(), dated.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& entry : dated)
        found.receipts.push_back (std::move (entry.second));
    return found;
}

void PaidReceipts::remove (const PaidReceipt& receipt)
{
    (void) fileFor (receipt.objectKey).deleteFile();
    forget (receipt.objectKey);
}
} // namespace quorvane::master
