// The plug-in page's native functions. Each answers once (an upload that is cancelled or
// replaced never answers); failures are answers ({error}, {ok: false}, {status: 0}), never thrown.
#include "WebBridge.h"

#include "AnalysisProcessor.h"
#include "HostWords.h"

#include "platform/desktop/ExternalLinks.h"
#include "platform/desktop/FilePanels.h"
#include "platform/desktop/FileReveal.h"
#include "session/AudioImport.h"
#include "session/Texts.h"
#include "shared/Log.h"
#include "shared/LogText.h"
#include "shared/MixKind.h"
#include "shared/MixTypes.h"
#include "shared/NativeArgs.h"
#include "shared/Paths.h"

namespace quorvane
{
using master::arg;
using master::extensionOfName;
using master::logSafe;
using master::object;

namespace
{
juce::String textArg (const juce::Array<juce::var>& args, int index, const juce::String& fallback = {})
{
    const auto value = arg (args, index);
    return value.isVoid() || value.isUndefined() ? fallback : value.toString();
}

const char* stateName (int state)
{
    switch (state)
    {
        case CaptureEngine::armed:     return "armed";
        case CaptureEngine::capturing: return "capturing";
        case CaptureEngine::finishing: return "finishing";
        default:                       return "standby";
    }
}

// A MIME type restored from a project is used only when it names an audio type.
juce::String restoredAudioType (const juce::String& type)
{
    const auto t = type.trim().toLowerCase();
    const bool audio = t.startsWith ("audio/") && t.length() > 6 && t.length() < 64
                       && t.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789/.+-");
    return audio ? t : juce::String();
}

// A source path restored from a project: an absolute path to a file with an audio extension.
juce::String restoredSourcePath (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || path.containsAnyOf (juce::String::charToString (0)))
        return {};
    return ImportStore::mimeForFile (juce::File (path)) != "application/octet-stream" ? path : juce::String();
}

bool isExistingPlainFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    return file.existsAsFile() && ! file.isDirectory();
}
} // namespace

WebBridge::WebBridge (QuorvaneAudioProcessor& p) : processor (p), importStore (p.importStore)
{
    auto& engine = processor.captureEngine;
    engine.onStatus = [this] (const CaptureEngine::Status& status) { emit ("quorvaneCaptureStatus", statusToVar (status)); };
    engine.onFinished = [this] (const CaptureEngine::Result& result) { emit ("quorvaneCaptureDone", resultToVar (result)); };
}

WebBridge::~WebBridge()
{
    *alive = false;

    auto& engine = processor.captureEngine;
    engine.onStatus = nullptr;
    engine.onFinished = nullptr; // from now on a finished capture waits as pending

    if (processor.uploadService.isRunning())
        log::write ("editor closed during upload -> cancelled");
    processor.uploadService.cancel();

    chooser.reset();
}

void WebBridge::emit (const juce::Identifier& event, const juce::var& payload)
{
    if (browser != nullptr)
        browser->emitEventIfBrowserIsVisible (event, payload);
}

juce::var WebBridge::statusToVar (const CaptureEngine::Status& s)
{
    return object ({ { "state", stateName (s.state) },
                     { "seconds", s.seconds },
                     { "samples", s.samples },
                     { "dropped", s.dropped },
                     { "sampleRate", s.sampleRate },
                     { "channels", s.channels },
                     { "looping", s.looping },
                     { "playing", s.playing },
                     { "warning", s.warning } });
}

juce::var WebBridge::resultToVar (const CaptureEngine::Result& r)
{
    const juce::File file (r.path);
    const juce::int64 size = r.path.isNotEmpty() && juce::File::isAbsolutePath (r.path) && file.existsAsFile() ? file.getSize() : 0;

    return object ({ { "ok", r.ok },
                     { "error", r.error },
                     { "id", r.id },
                     { "name", r.name },
                     { "mime", "audio/wav" },
                     { "size", size },
                     { "seconds", r.seconds },
                     { "samples", r.samples },
                     { "sampleRate", r.sampleRate },
                     { "channels", r.channels },
                     { "dropped", r.dropped },
                     { "limitReached", r.limitReached } });
}

juce::String WebBridge::installId()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quorvane";
    options.filenameSuffix = "settings";
    options.folderName = "Quorvane";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;

    juce::PropertiesFile settings (paths::pluginSettingsFile(), options);
    auto id = settings.getValue ("installId").trim();
    if (! ImportStore::isValidId (id)) // empty, unreadable or not an id of ours: a new one
    {
        id = juce::Uuid().toString();
        settings.setValue ("installId", id);
        (void) settings.saveIfNeeded();
    }
    return id;
}

juce::var WebBridge::resolveLastImport()
{
    const auto state = processor.analysisState.copy();
    const auto id = state.getProperty (AnalysisState::lastImportId).toString();
    const auto sourcePath = state.getProperty (AnalysisState::lastSourcePath).toString();
    const auto lastResult = state.getProperty (AnalysisState::lastResult).toString();

    if (lastResult.isEmpty() || id.isEmpty())
        return object ({ { "available", false } });

    // What a project holds is outside input: an id of ours and an audio file's path, or nothing
    // is registered, copied or served for it.
    std::optional<ImportStore::Entry> entry;
    if (ImportStore::isValidId (id))
    {
        const auto name = state.getProperty (AnalysisState::lastTrackName).toString();
        const auto mime = restoredAudioType (state.getProperty (AnalysisState::lastSourceMime).toString());

        entry = importStore.get (id);
        if (! (entry && entry->complete && isExistingPlainFile (entry->path)))
            entry = importStore.resolve (id, restoredSourcePath (sourcePath), name, mime);
    }

    if (! entry)
    {
        log::write ("last import not available (id=" + logSafe (id) + ", path=" + logSafe (sourcePath) + ")");
        return object ({ { "available", false } });
    }

    log::write ("last import available id=" + entry->id + " name=" + logSafe (entry->name)
                + (entry->cachePath.isNotEmpty() ? " (cache)" : " (original)"));
    return object ({ { "available", true }, { "id", entry->id }, { "name", entry->name }, { "mime", entry->mime }, { "size", entry->size } });
}

void WebBridge::keepUnofferedCapture()
{
    auto& engine = processor.captureEngine;
    if (! offeredCapture || engine.pendingResult)
        return;
    engine.pendingResult = std::move (offeredCapture);
    offeredCapture.reset();
    log::write ("pending capture kept for the next opening: the window closed before its page loaded");
}

Browser::Options WebBridge::buildOptions()
{
    const auto id = installId();
    auto& engine = processor.captureEngine;

    juce::var pending;
    if (engine.pendingResult)
    {
        pending = resultToVar (*engine.pendingResult);
        offeredCapture = std::move (engine.pendingResult);
        engine.pendingResult.reset(); // offered to exactly one page start
    }

    auto& store = importStore;
    auto options = Browser::Options {}
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden()
                       .withResourceProvider ([&store, host = HostWords::current().name] (const juce::String& path)
                                              { return WebResources::provide (path, store, host); })
                       .withInitialisationData ("quorvaneVersion", version)
                       .withInitialisationData ("quorvaneApiBase", processor.uploadService.getApiBase())
                       .withInitialisationData ("quorvaneInstallId", id)
                       .withInitialisationData ("quorvaneLastResult", processor.analysisState.getLastResultJson())
                       .withInitialisationData ("quorvaneLastTrackName", processor.analysisState.getLastTrackName())
                       .withInitialisationData ("quorvaneLastImport", resolveLastImport())
                       .withInitialisationData ("quorvanePendingCapture", pending)
                       .withInitialisationData ("quorvaneCaptureState", statusToVar (engine.getStatus()))
                       .withInitialisationData ("quorvanePlatform", HostWords::platform())
                       .withInitialisationData ("quorvaneHost", HostWords::current().name);

    for (auto& [name, function] : nativeFunctions())
        options = options.withNativeFunction (name, std::move (function));

    return options;
}

WebBridge::NativeFunctionTable WebBridge::nativeFunctions()
{
    using Member = void (WebBridge::*) (const Args&, Completion);
    const auto bind = [this] (Member member) -> Browser::NativeFunction
    {
        return [this, member] (const Args& args, Completion done) { (this->*member) (args, std::move (done)); };
    };

    return {
        { "quorvane_pickFile", bind (&WebBridge::pickFile) },
        { "quorvane_importBegin", bind (&WebBridge::importBegin) },
        { "quorvane_importChunk", bind (&WebBridge::importChunk) },
        { "quorvane_importEnd", bind (&WebBridge::importEnd) },
        { "quorvane_upload", bind (&WebBridge::upload) },
        { "quorvane_cancelUpload", bind (&WebBridge::cancelUpload) },
        { "quorvane_saveResult", bind (&WebBridge::saveResult) },
        { "quorvane_openExternal", bind (&WebBridge::openExternal) },
        { "quorvane_revealImport", bind (&WebBridge::revealImport) },
        { "quorvane_log", bind (&WebBridge::log) },
        { "quorvane_captureArm", bind (&WebBridge::captureArm) },
        { "quorvane_captureCancel", bind (&WebBridge::captureCancel) },
        { "quorvane_captureStatus", bind (&WebBridge::captureStatus) },
        { "quorvane_renewPage", bind (&WebBridge::renewPage) },
        { "quorvane_renewedPage", bind (&WebBridge::renewedPage) },
    };
}

const juce::String& WebBridge::typeError()
{
    return master::text::rejectUpload;
}

juce::String WebBridge::pickPatterns()
{
    return mix::filePatterns();
}

void WebBridge::pickFile (const Args&, Completion done)
{
    // A window of its own in front of the host's window holding the editor: anything drawn
    // inside the editor would lie under the web view's window.
    chooser = platform::createFilePanel ("Choose your mix", {}, pickPatterns());

    std::weak_ptr<bool> weakAlive = alive;
    panelOpen = true;
    platform::launchFilePanel (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [this, weakAlive, done] (const juce::FileChooser& panel)
    {
        const auto stillAlive = weakAlive.lock();
        if (stillAlive == nullptr || ! *stillAlive)
            return;

        panelOpen = false;
        done (answerForPickedFile (panel.getResult()));
    }, browser, true); // a host hides a closed plug-in window: the chooser goes with it
}

juce::var WebBridge::answerForPickedFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || file.isDirectory())
        return object ({ { "cancelled", true } });

    if (! master::AudioImport::acceptedExtension (file.getFileExtension()))
        return object ({ { "error", typeError() } });

    if (file.getSize() > ImportStore::maxImportBytes)
        return object ({ { "error", pickError } });

    if (file.getSize() == 0)
        return object ({ { "error", mix::text::empty() } });
    // What it holds decides too, whatever its name.
    const auto content = mix::contentOf (file);
    if (const auto refusal = mix::refusalForContent (content); refusal.isNotEmpty())
        return object ({ { "error", refusal } });
    if (! mix::kindFitsExtension (content.kind, file.getFileExtension()) || ! mix::headerFound (content))
        return object ({ { "error", typeError() } });

    const auto id = importStore.registerExisting (file);
    return object ({ { "id", id }, { "name", file.getFileName() }, { "size", file.getSize() },
                     { "mime", ImportStore::mimeForFile (file) } });
}

void WebBridge::importBegin (const Args& args, Completion done)
{
    const auto name = textArg (args, 0, "import.wav");
    const auto size = arg (args, 1).isVoid() ? juce::int64 (0) : (juce::int64) arg (args, 1);
    const auto mime = textArg (args, 2, "audio/wav");

    // Only audio files, judged by name as the application does.
    if (! master::AudioImport::acceptedExtension (extensionOfName (name)))
        return done (object ({ { "error", typeError() } }));

    const auto id = importStore.beginImport (name, size, mime);
    if (id.isEmpty())
        return done (object ({ { "error", pickError } }));

    done (object ({ { "id", id } }));
}

void WebBridge::importChunk (const Args& args, Completion done)
{
    const bool ok = args.size() >= 2 && importStore.appendChunk (args[0].toString(), args[1].toString());
    done (object ({ { "ok", ok } }));
}

void WebBridge::importEnd (const Args& args, Completion done)
{
    juce::String error;
    if (! importStore.finishImport (textArg (args, 0), error))
        return done (object ({ { "ok", false }, { "error", error } }));

    done (object ({ { "ok", true } }));
}

void WebBridge::upload (const Args& args, Completion done)
{
    const auto entry = importStore.get (textArg (args, 0));
    if (! entry || ! entry->complete)
        return done (object ({ { "status", 0 }, { "error", "The file is not ready yet" } }));

    // The service delivers on the message thread and only while this upload is wanted; the
    // bridge goes first (the editor closing cancels the upload before the bridge is gone).
    processor.uploadService.start (
        juce::File (entry->path), entry->mime,
        [this] (juce::int64 sent, juce::int64 total)
        {
            emit ("quorvaneUploadProgress", object ({ { "sent", sent }, { "total", total } }));
        },
        [done] (const UploadService::Result& r)
        {
            done (object ({ { "status", r.status },
                            { "body", r.body },
                            { "error", r.error },
                            { "uploadSeconds", r.uploadSeconds },
                            { "totalSeconds", r.totalSeconds },
                            { "bytes", r.bytes } }));
        });
}

void WebBridge::cancelUpload (const Args&, Completion done)
{
    processor.uploadService.cancel();
    done (object ({ { "ok", true } }));
}

juce::String WebBridge::localTimestamp (juce::Time time)
{
    const double seconds = time.getSeconds() + time.getMilliseconds() / 1000.0;
    auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f", time.getYear(), time.getMonth() + 1,
                                         time.getDayOfMonth(), time.getHours(), time.getMinutes(), seconds);

    const int offsetMinutes = (int) std::lround (time.getUTCOffsetSeconds() / 60.0);
    if (offsetMinutes == 0)
        return text + "Z";

    const int magnitude = std::abs (offsetMinutes);
    return text + (offsetMinutes < 0 ? "-" : "+") + juce::String::formatted ("%02d:%02d", magnitude / 60, magnitude % 60);
}

void WebBridge::saveResult (const Args& args, Completion done)
{
    if (args.isEmpty())
        return done (object ({ { "ok", true } }));

    const auto resultText = args[0].toString();
    const auto id = textArg (args, 2);
    const auto entry = id.isNotEmpty() ? importStore.get (id) : std::nullopt;

    auto& state = processor.analysisState;
    state.set (AnalysisState::lastResult, resultText);
    state.set (AnalysisState::lastTrackName, textArg (args, 1));
    state.set (AnalysisState::lastImportId, entry ? id : juce::String());
    state.set (AnalysisState::lastSourcePath, entry ? entry->path : juce::String());
    state.set (AnalysisState::lastSourceMime, entry ? entry->mime : juce::String());
    state.set (AnalysisState::lastResultAt, localTimestamp (juce::Time::getCurrentTime()));

    if (entry)
        importStore.ensureCached (id);

    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    log::write ("result saved, bytes=" + juce::String ((juce::int64) resultText.getNumBytesAsUTF8()));
    done (object ({ { "ok", true } }));
}

void WebBridge::openExternal (const Args& args, Completion done)
{
    const auto url = textArg (args, 0);
    const auto scheme = url.upToFirstOccurrenceOf (":", false, false);
    if (url.isNotEmpty() && url.containsChar (':') && (scheme == "https" || scheme == "http"))
        platform::openInDefaultBrowser (url, { "https", "http" }); // xdg-open with one argument, never a shell
    done ({});
}

void WebBridge::revealImport (const Args& args, Completion done)
{
    const auto entry = importStore.get (textArg (args, 0));
    if (! entry || ! isExistingPlainFile (entry->path))
        return done (object ({ { "ok", false }, { "error", "File not found" } }));

    platform::revealInFileManager (juce::File (entry->path));
    done (object ({ { "ok", true }, { "path", entry->path } }));
}

void WebBridge::log (const Args& args, Completion done)
{
    if (! args.isEmpty())
        log::write ("[js] " + logSafe (args[0].toString()));
    done ({});
}

void WebBridge::captureArm (const Args&, Completion done)
{
    auto& engine = processor.captureEngine;
    juce::String error;
    const bool ok = engine.arm (error);

    auto status = statusToVar (engine.getStatus());
    status.getDynamicObject()->setProperty ("ok", ok);
    status.getDynamicObject()->setProperty ("error", ok ? juce::String() : error);
    done (status);
}

void WebBridge::captureCancel (const Args&, Completion done)
{
    auto& engine = processor.captureEngine;
    if (engine.getState() != CaptureEngine::standby)
        engine.cancel();
    done (statusToVar (engine.getStatus()));
}

void WebBridge::captureStatus (const Args&, Completion done)
{
    done (statusToVar (processor.captureEngine.getStatus()));
}

void WebBridge::renewPage (const Args&, Completion done)
{
    // The page asks once a fresh report is saved and shown, with nothing of its own in flight: it
    // loads again in a new web process, which gives back what WebKit kept of the capture and the
    // analysis. Native refuses while anything the reload would drop is under way.
    const bool busy = processor.uploadService.isRunning() || processor.captureEngine.getState() != CaptureEngine::standby
                      || panelOpen || processor.analysisState.getLastResultJson().isEmpty();
    if (busy)
        return done (object ({ { "renewed", false } }));

    pageRenewed = true;
    done (object ({ { "renewed", true } }));
    log::write ("page loads again in a new web process");

    // After the answer has gone to the page.
    std::weak_ptr<bool> weakAlive = alive;
    juce::MessageManager::callAsync ([this, weakAlive]
    {
        const auto stillAlive = weakAlive.lock();
        if (stillAlive != nullptr && *stillAlive && browser != nullptr)
            browser->reloadInNewProcess();
    });
}

void WebBridge::renewedPage (const Args&, Completion done)
{
    // The page that loaded at its own request reads what it shows from here, once: the start-up
    // values are this opening's, older than the report it saved since.
    if (! std::exchange (pageRenewed, false))
        return done (object ({ { "renewed", false } }));

    done (object ({ { "renewed", true },
                    { "lastResult", processor.analysisState.getLastResultJson() },
                    { "lastTrackName", processor.analysisState.getLastTrackName() },
                    { "lastImport", resolveLastImport() },
                    { "captureState", statusToVar (processor.captureEngine.getStatus()) } }));
}
} // namespace quorvane
