#include "MasterSession.h"

#include "shared/Log.h"

namespace quorvane::master
{
namespace
{
juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

juce::var finiteOrVoid (double value)
{
    return std::isfinite (value) ? juce::var (value) : juce::var();
}

// Three decimals, rounded in single precision (ties away from zero). The thousandths are divided
// out in double, so the page receives short numbers (0.123, not 0.1230000033974648).
juce::var roundedPeaks (const juce::Array<float>& peaks)
{
    juce::Array<juce::var> rounded;
    rounded.ensureStorageAllocated (peaks.size());
    for (const float peak : peaks)
        rounded.add ((double) std::round (peak * 1000.0f) / 1000.0);
    return juce::var (rounded);
}

// The display name without what follows the last dot of its last path component.
juce::String withoutExtension (const juce::String& name)
{
    const int lastComponent = name.lastIndexOfChar ('/') + 1;
    const int lastDot = name.lastIndexOfChar ('.');
    return lastDot > lastComponent ? name.substring (0, lastDot) : name;
}

bool namesExistingFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}
} // namespace

juce::String MasterSession::stateName (State state)
{
    switch (state)
    {
        case State::reading:    return "reading";
        case State::loaded:     return "loaded";
        case State::mastering:  return "mastering";
        case State::ready:      return "ready";
        case State::checkout:   return "checkout";
        case State::paid:       return "paid";
        case State::delivering: return "delivering";
        case State::delivered:  return "delivered";
        case State::empty:
        default:                return "empty";
    }
}

MasterSession::MasterSession (MasterApi& apiToUse, FormatRegistry& formatsToUse, Executor& executorToUse,
                              const juce::File& previewFolder)
    : api (&apiToUse), formats (&formatsToUse), executor (&executorToUse), previewDir (previewFolder),
      openCheckouts (apiToUse, executorToUse)
{
    (void) previewDir.createDirectory();
    openCheckouts.takePayment = [this] (const PaidReceipt& receipt, const PaymentStatus& status)
    {
        return takeFollowedPayment (receipt, status);
    };
    openCheckouts.onChange = [this]
    {
        if (onChange != nullptr)
            onChange();
    };
}

MasterSession::~MasterSession()
{
    if (cancelToken != nullptr)
        cancelToken->store (true);

    *alive = false;
}

void MasterSession::set (State newState)
{
    if (newState != state)
        log::write ("session " + stateName (state) + " -> " + stateName (newState));

    state = newState;

    // A master paid for has no checkout left to follow: its receipt is the session's own now.
    if (state == State::paid && hasMaster)
        openCheckouts.forget (objectKey);

    if (onChange != nullptr)
        onChange();
}

void MasterSession::fail (State newState, const juce::String& text)
{
    log::write ("session error in " + stateName (state) + ": " + text);
    error = text;
    progress = 0.0;
    set (newState);
}

void MasterSession::renewToken()
{
    if (cancelToken != nullptr)
        cancelToken->store (true);

    ++generation;
    cancelToken = std::make_shared<std::atomic<bool>> (false);
}

void MasterSession::clearOrder()
{
    code = {};
    codeLabel = {};
    free = false;
    priceCents = 900;
    checkoutUrl = {};
    checkoutSessionId = {};
    freeOrderId = {};
}

void MasterSession::reset()
{
    renewToken();
    const bool heldMaster = hasMaster;

    hasTrack = false;
    track = {};

    hasMaster = false;
    masterTrackName = {};
    objectKey = {};
    expiresAt = {};
    previewPath = {};
    previewStart = 0.0;
    previewDuration = 0.0;
    analysisBefore = juce::var();
    analysisAfter = juce::var();
    lufsBefore = std::numeric_limits<double>::quiet_NaN();
    lufsAfter = std::numeric_limits<double>::quiet_NaN();

    clearOrder();
    email = {};
    inBrowser = false;
    verifying = false;

    savedPath = {};
    savedBytes = 0;

    error = {};
    notice = {};
    progress = 0.0;

    if (heldMaster && onMasterCleared != nullptr)
        onMasterCleared();

    set (State::empty);
}

void MasterSession::cancel()
{
    switch (state)
    {
        case State::reading:
            renewToken();
            hasTrack = false;
            set (State::empty);
            break;

        case State::mastering:
            renewToken();
            progress = 0.0;
            log::write ("master cancelled");
            set (revertState);
            break;

        case State::checkout:
            // Cancelled here, not on the checkout page: a payment under way there may still arrive.
            endCheckout (true);
            break;

        case State::delivering:
            renewToken();
            progress = 0.0;
            set (deliveryFallbackState());
            break;

        case State::empty:
        case State::loaded:
        case State::ready:
        case State::paid:
        case State::delivered:
        default:
            break;
    }
}

MasterSession::State MasterSession::deliveryFallbackState() const
{
    return namesExistingFile (savedPath) ? State::delivered : State::paid;
}

int MasterSession::deletePreviewFiles (const juce::File& previewFolder)
{
    int deleted = 0;
    for (const auto& file : previewFolder.findChildFiles (juce::File::findFiles, false, "*.mp3"))
        if (file.deleteFile())
            ++deleted;
    return deleted;
}

std::unique_ptr<FolderUse> MasterSession::usePreviewFolder (const juce::File& previewFolder)
{
    (void) previewFolder.createDirectory();
    auto mark = std::make_unique<FolderUse> (previewFolder.getFullPathName().toStdString(), [&previewFolder]
    {
        log::write ("previews of ended runs deleted=" + juce::String (deletePreviewFiles (previewFolder)));
    });
    if (! mark->isMarking())
        log::write ("previews: the folder could not be marked as in use, so what ended runs left there stays");
    else if (! mark->wasAlone())
        log::write ("previews: another run uses the folder, so what ended runs left there stays");
    return mark;
}

void MasterSession::setSettings (const Settings& newSettings)
{
    settings = newSettings;

    if (state == State::loaded || state == State::ready)
        error = {};

    if (onChange != nullptr)
        onChange();
}

TransferProgress MasterSession::progressPoster (State jobState)
{
    std::weak_ptr<bool> weakAlive = alive;
    const int jobGeneration = generation;
    Executor* const exec = executor;
    MasterSession* const self = this;
    auto lastPercent = std::make_shared<int> (-1); // touched only on the job's thread

    return [=] (juce::int64 done, juce::int64 total)
    {
        if (total <= 0)
            return;

        const int percent = (int) juce::jlimit (0.0, 100.0, std::trunc ((double) done * 100.0 / (double) total));
        if (percent == *lastPercent)
            return;

        *lastPercent = percent;

        exec->main ([weakAlive, jobGeneration, self, jobState, percent]
        {
            const auto isAlive = weakAlive.lock();
            if (isAlive == nullptr || ! *isAlive || self->generation != jobGeneration || self->state != jobState)
                return;

            self->progress = jobState == State::mastering ? percent * 0.15 / 100.0 : percent / 100.0;

            if (self->onChange != nullptr)
                self->onChange();
        });
    };
}

juce::var MasterSession::toVar() const
{
    juce::var trackVar;
    if (hasTrack)
        trackVar = objectWith ({ { "name", track.name },
                                 { "format", track.format },
                                 { "duration", track.duration },
                                 { "sampleRate", track.sampleRate },
                                 { "channels", track.channels },
                                 { "bitDepth", track.bitDepth },
                                 { "bytes", track.bytes },
                                 { "peaks", roundedPeaks (track.peaks) } });

    juce::var masterVar;
    if (hasMaster)
        masterVar = objectWith ({ { "settings", masterSettings.toVar() },
                                  { "trackName", masterTrackName },
                                  { "lufsBefore", finiteOrVoid (lufsBefore) },
                                  { "lufsAfter", finiteOrVoid (lufsAfter) },
                                  { "previewStart", previewStart },
                                  { "previewDuration", previewDuration },
                                  { "expiresAt", expiresAt },
                                  { "objectKey", objectKey },
                                  { "analysisBefore", analysisBefore },
                                  { "analysisAfter", analysisAfter } });

    const bool paid = state == State::paid || state == State::delivering || state == State::delivered;
    // The held master has a checkout that may still be paid: "Complete checkout" opens it again.
    const auto* open = hasMaster ? openCheckouts.forMaster (objectKey) : nullptr;
    const bool openCheckoutOfHeldMaster = ! paid && open != nullptr && ! open->payment.has_value();
    const auto payment = objectWith ({ { "priceCents", priceCents },
                                       { "currency", "USD" },
                                       { "code", code },
                                       { "codeLabel", codeLabel },
                                       { "free", free },
                                       { "checkoutUrl", checkoutUrl },
                                       { "inBrowser", inBrowser },
                                       { "verifying", verifying },
                                       { "paid", paid },
                                       { "email", email },
                                       { "openCheckout", openCheckoutOfHeldMaster } });

    const auto delivery = objectWith ({ { "savedPath", savedPath },
                                        { "savedName", savedPath.fromLastOccurrenceOf ("/", false, false) },
                                        { "bytes", savedBytes },
                                        { "suggestedName", suggestedFileName() } });

    return objectWith ({ { "state", stateName (state) },
                         { "error", error },
                         { "notice", notice },
                         { "progress", progress },
                         { "track", trackVar },
                         { "settings", settings.toVar() },
                         { "dirty", hasMaster && settings != masterSettings },
                         { "master", masterVar },
                         { "payment", payment },
                         { "delivery", delivery } });
}

juce::String MasterSession::suggestedFileName() const
{
    static const juce::String suffix (" (Quorvane Master).wav");
    // A path separator, and what common removable and network file systems reject besides the
    // double quote; everything else a name may hold here stays (a line break too).
    static const juce::String rejected ("/\\:*?<>|");
    // Characters, and UTF-8 bytes so that the download's hidden part file ("." + name + ".download.part")
    // stays within the usual 255-byte limit of a file name.
    constexpr int maxCharacters = 128;
    constexpr size_t maxBytes = 240;

    const auto name = hasTrack ? withoutExtension (track.name)
                               : masterTrackName.isNotEmpty() ? withoutExtension (masterTrackName) : juce::String ("Track");
    juce::String base;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto c = *p; c != 0 && ! rejected.containsChar (c))
            base += juce::String::charToString (c);

    // The mix's part is shortened; the product's suffix stays whole.
    const auto fits = [] (const juce::String& candidate)
    {
        return candidate.length() <= maxCharacters && candidate.getNumBytesAsUTF8() <= maxBytes;
    };
    if (! fits (base + suffix))
    {
        while (base.isNotEmpty() && ! fits (base + suffix))
            base = base.dropLastCharacters (1);
        base = base.trimEnd();
    }
    return (base.isEmpty() ? juce::String ("Track") : base) + suffix;
}
} // namespace quorvane::master
