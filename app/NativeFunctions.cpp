// The page's native functions. Each answers exactly once, at once or later on the message
// thread; failures are answers ({error}, {ok: false}, {cancelled: true}), never thrown.
#include "MasterComponent.h"

#include "shared/LogText.h"
#include "shared/NativeArgs.h"
#include "platform/desktop/ExternalLinks.h"
#include "platform/desktop/FilePanels.h"
#include "platform/desktop/FileReveal.h"
#include "platform/desktop/PanelFolders.h"
#include "session/AudioImport.h"
#include "session/Texts.h"
#include "shared/Log.h"
#include "shared/MixTypes.h"
#include "shared/Paths.h"

namespace quorvane::master
{
namespace
{
using State = MasterSession::State;
} // namespace

void MasterComponent::getState (const Args&, Completion done)
{
    juce::var open;
    if (const auto entry = importStore.get (pendingOpenFileId))
        open = object ({ { "id", entry->id }, { "name", entry->name }, { "mime", entry->mime } });
    pendingOpenFileId = {};
    pageListens = true; // its bridge listens for events before it asks

    // A page that loads again (its web process ended) finds the track native still holds.
    juce::var track;
    if (session.hasTrack)
        if (const auto entry = importStore.get (trackImportId); entry && entry->path.equalsIgnoreCase (session.track.path))
            track = object ({ { "id", entry->id }, { "name", entry->name }, { "mime", entry->mime } });

    // A file that stopped the page before it loaded again is refused here, once.
    const auto refused = std::exchange (pageRefusal, {});

    // A file still being copied or checked: the page shows it coming until it is announced.
    const auto incoming = open.isVoid() && ! incomingFiles.isEmpty() ? incomingFiles[incomingFiles.size() - 1] : juce::String();

    // A page loaded in place of one that had left the session's mix and master behind (New master)
    // shows the upload step as that one did, not the results again.
    done (object ({ { "session", session.toVar() }, { "open", open }, { "track", track }, { "refused", refused },
                    { "waiting", waitingFileNames() }, { "incoming", incoming }, { "letGo", pageLetGo } }));
}

void MasterComponent::pickFile (const Args&, Completion done)
{
    // Where the last mix was chosen, else the music folder, else home.
    const auto folder = platform::panelStartFolder ({ panelFolders.get ("mix") });
    launchPanel (platform::createFilePanel ("Choose your mix", folder, mix::filePatterns()),
                 juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                 std::move (done),
                 [this] (const juce::File& file, Completion answer)
    {
        if (file == juce::File() || ! file.existsAsFile())
            return answer (object ({ { "cancelled", true } }));

        panelFolders.remember ("mix", file.getParentDirectory());

        if (const auto refusal = AudioImport::refusalForExtension (file.getFileExtension()); refusal.isNotEmpty())
            return answer (object ({ { "error", refusal } }));

        if (file.getSize() > AudioImport::maxBytes)
            return answer (object ({ { "error", text::tooLarge } }));

        // What the probe cannot read never reaches the page's player. The page shows the file
        // coming while it is checked (the answer ends that).
        if (pageListens)
            browser.emitEventIfBrowserIsVisible ("masterOpenFile", object ({ { "incoming", file.getFileName() } }));
        checkMix (file, [this, file, answer] (const juce::String& refusal)
        {
            if (refusal.isNotEmpty())
                return answer (object ({ { "error", refusal } }));

            const auto id = importStore.registerExisting (file);
            answer (object ({ { "id", id }, { "name", file.getFileName() }, { "size", file.getSize() }, { "mime", AudioImport::mimeFor (file) } }));
        });
    });
}

void MasterComponent::importBegin (const Args& args, Completion done)
{
    const auto name = arg (args, 0).isVoid() ? juce::String ("import.wav") : arg (args, 0).toString();
    const auto size = arg (args, 1).isVoid() ? juce::int64 (0) : (juce::int64) arg (args, 1);
    const auto mime = arg (args, 2).isVoid() ? juce::String ("audio/wav") : arg (args, 2).toString();

    if (const auto refusal = AudioImport::refusalForExtension (extensionOfName (name)); refusal.isNotEmpty())
        return done (object ({ { "error", refusal } }));

    const auto id = importStore.beginImport (name, size, mime);
    if (id.isEmpty())
        return done (object ({ { "error", text::tooLarge } }));

    done (object ({ { "id", id } }));
}

void MasterComponent::importChunk (const Args& args, Completion done)
{
    const bool ok = args.size() >= 2 && importStore.appendChunk (args[0].toString(), args[1].toString());
    done (object ({ { "ok", ok } }));
}

void MasterComponent::importEnd (const Args& args, Completion done)
{
    const auto id = arg (args, 0).toString();
    if (id.isEmpty())
        return done (object ({ { "ok", false }, { "error", "" } }));

    juce::String error;
    if (! importStore.finishImport (id, error))
        return done (object ({ { "ok", false }, { "error", error } }));

    done (object ({ { "ok", true } }));
}

void MasterComponent::useImport (const Args& args, Completion done)
{
    const auto entry = importStore.get (arg (args, 0).toString());
    if (! entry || ! entry->complete)
        return done (object ({ { "ok", false }, { "error", text::rejectUpload } }));

    // A paid master that is not saved yet is replaced only after the page discarded it (master_reset).
    if (holdsUnsavedPaidMaster())
        return done (object ({ { "ok", false }, { "error", text::paidMasterNotSaved } }));

    const bool sameTrack = session.hasTrack && session.track.path.equalsIgnoreCase (entry->path)
                           && (session.state == State::loaded || session.state == State::ready);
    // A mix picked where it lies and moved or removed since is not there to be read.
    if (! sameTrack && ! juce::File (entry->path).exists())
        return done (object ({ { "ok", false }, { "error", text::movedOrRemoved (entry->name) } }));
    if (! sameTrack)
        session.loadFile (juce::File (entry->path), entry->name);
    trackImportId = entry->id;

    done (object ({ { "ok", true }, { "reloaded", ! sameTrack } }));
}

void MasterComponent::setSettings (const Args& args, Completion done)
{
    if (! arg (args, 0).isVoid())
        session.setSettings (Settings::fromVar (args[0]));

    done (session.settings.toVar());
}

void MasterComponent::start (const Args&, Completion done)
{
    session.master();
    done (session.toVar());
}

void MasterComponent::cancel (const Args&, Completion done)
{
    session.cancel();
    done ({});
}

void MasterComponent::reset (const Args&, Completion done)
{
    session.reset();
    done ({});
}

void MasterComponent::quote (const Args& args, Completion done)
{
    const auto code = session.codeToQuote (arg (args, 0).toString());
    if (code.isEmpty())
        return done (object ({ { "amount", 9.0 }, { "free", false }, { "code", "" }, { "label", "" } }));

    // The quote runs beside the session's jobs; its flag is set when the component goes, so a
    // slow site never holds up quitting.
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    executor.background ([weakAlive, client = &api, code, cancelFlag = quoteCancel, done = std::move (done)]
    {
        auto outcome = client->validateCode (code, cancelFlag);
        juce::MessageManager::callAsync ([weakAlive, outcome = std::move (outcome), done]
        {
            const auto alive = weakAlive.lock();
            if (alive == nullptr || ! alive->load() || outcome.cancelled)
                return;

            if (! outcome.succeeded())
                return done (object ({ { "error", outcome.error } }));

            const auto& discount = *outcome.value;
            done (object ({ { "amount", discount.finalCents / 100.0 },
                            { "free", discount.isFree },
                            { "code", discount.code },
                            { "label", discount.label } }));
        });
    });
}

void MasterComponent::checkout (const Args& args, Completion done)
{
    // A checkout under way in its window: "Complete checkout" brings that window to the front.
    if (session.state == State::checkout && checkoutWindow != nullptr && checkoutWindowWanted())
    {
        log::write ("checkout window brought to the front");
        checkoutWindow->toFront (true);
        return done (session.toVar());
    }
    session.startCheckout (arg (args, 0).toString());
    done (session.toVar());
}

void MasterComponent::checkoutInBrowser (const Args&, Completion done)
{
    openCheckoutInBrowser();
    done ({});
}

void MasterComponent::checkoutVerify (const Args&, Completion done)
{
    session.verifyPayment (true);
    done ({});
}

void MasterComponent::download (const Args&, Completion done)
{
    const auto deliverable = [this] { return session.state == State::paid || session.state == State::delivered; };
    if (! deliverable())
        return done (object ({ { "ok", false } }));

    // This master's folder when it was saved before, else where the last master was saved, else
    // Downloads, else the music folder, else home.
    const auto folder = platform::panelStartFolder ({ session.savedPath.isNotEmpty() ? juce::File (session.savedPath).getParentDirectory() : juce::File(),
                                                      panelFolders.get ("master"),
                                                      paths::homeDirectory().getChildFile ("Downloads") });
    const auto proposed = folder.getChildFile (session.suggestedFileName());

    launchPanel (platform::createFilePanel ("Save your master", proposed, "*.wav"),
                 juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting,
                 std::move (done),
                 [this, deliverable] (juce::File file, Completion answer)
    {
        if (file == juce::File() || file.getFullPathName().isEmpty())
            return answer (object ({ { "cancelled", true } }));

        if (! file.hasFileExtension ("wav"))
            file = file.withFileExtension ("wav");
        panelFolders.remember ("master", file.getParentDirectory());

        if (deliverable())
        {
            // Remembered before the first byte is written; forgotten once the session leaves
            // delivering (sessionChanged), so only a killed run leaves an entry behind.
            downloadLeftovers.remember (file);
            session.download (file);
            if (session.state != State::delivering)
                downloadLeftovers.forgetAll();
        }
        answer (object ({ { "ok", true } }));
    });
}

void MasterComponent::reveal (const Args&, Completion done)
{
    // Answered once the file manager took it or not: where nothing could show it, the page
    // names the folder instead.
    const auto& saved = session.savedPath;
    const bool exists = juce::File::isAbsolutePath (saved) && juce::File (saved).existsAsFile();
    if (! exists)
        return done (object ({ { "ok", false } }));

    const auto folder = juce::File (saved).getParentDirectory().getFullPathName();
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    const bool started = platform::revealInFileManager (juce::File (saved), [weakAlive, folder, done] (platform::RevealOutcome outcome) // D-Bus or xdg-open, argv only
    {
        const auto alive = weakAlive.lock();
        if (alive == nullptr || ! alive->load())
            return;
        if (outcome == platform::RevealOutcome::failed)
            return done (object ({ { "ok", true }, { "shown", false }, { "folder", folder } }));
        done (object ({ { "ok", true }, { "shown", true } }));
    });
    if (! started)
        done (object ({ { "ok", false } }));
}

void MasterComponent::openExternal (const Args& args, Completion done)
{
    // Argv only, and only web pages and mail: never a shell, a file or another program's scheme.
    platform::openInDefaultBrowser (arg (args, 0).toString(), { "https", "mailto" });
    done ({});
}

void MasterComponent::log (const Args& args, Completion done)
{
    if (! args.isEmpty())
        log::write ("[js] " + logSafe (args[0].toString()));
    done ({});
}

void MasterComponent::reading (const Args& args, Completion done)
{
    // The page says which file it reads (a name) and when it is done with it (null).
    const auto name = arg (args, 0);
    pageReading = name.isString() ? name.toString() : juce::String();
    done ({});
}

void MasterComponent::pageAtRest (const Args&, Completion done)
{
    // The page, back at its start after a mix, has been left alone: WebKit's web process keeps
    // much of what the mix's pages held (its heaps, media pipelines, decoded audio). The page is
    // loaded again in a new process out of sight and takes the old one's place once both pages
    // say they are at rest, so nothing the person sees or does is lost. Only with nothing for a
    // page to take from native code once (a file on its way or waiting, a refusal to tell) and
    // nothing under way or paid and unsaved: the page at rest has left any master of the session
    // behind, and the new page is told so instead of showing it again. A mix loaded is on screen,
    // so never at rest: the new page would lose it.
    using State = MasterSession::State;
    const bool nothingToTell = pendingOpenFileId.isEmpty() && pageRefusal.isEmpty() && pageReading.isEmpty()
                               && incomingFiles.isEmpty() && filesAwaitingRestore.empty();
    const bool settled = session.state == State::empty || session.state == State::ready || session.state == State::delivered;
    // An open panel is on its way to the page, as a dialog is.
    if (! nothingToTell || ! settled || earlierPaidMasters.checking() || isPanelOpen())
        return done (object ({ { "renewing", false } }));

    // The web view gives a renewal up when the pages are not both at rest in time (it logs why);
    // it is asked again a few times for one mix, never while one is under way.
    constexpr int triesPerMix = 3;
    if (pageRenewalUnderWay)
        return done (object ({ { "renewing", false } }));
    if (pageRenewalTries >= triesPerMix)
    {
        if (pageRenewalTries++ == triesPerMix)
            log::write ("page not renewed again for this mix: " + juce::String (triesPerMix) + " renewals were given up");
        return done (object ({ { "renewing", false } }));
    }

    ++pageRenewalTries;
    pageRenewalUnderWay = true;
    if (pageRenewalTries > 1)
        log::write ("page renewal asked again (" + juce::String (pageRenewalTries) + " of " + juce::String (triesPerMix) + " for this mix)");
    pageLetGo = true;
    browser.renewPageOutOfSight ("Boolean(window.QuorvaneMasterApp && window.QuorvaneMasterApp.atRest())");
    done (object ({ { "renewing", true } }));
}

void MasterComponent::launchPanel (std::unique_ptr<juce::FileChooser> panel, int panelFlags, Completion done,
                                   std::function<void (const juce::File&, Completion)> onClosed)
{
    // The call of a panel that another replaces is answered as cancelled instead of never.
    if (panelCompletion != nullptr && *panelCompletion != nullptr)
        std::exchange (*panelCompletion, nullptr) (object ({ { "cancelled", true } }));

    auto pending = std::make_shared<Completion> (std::move (done));
    panelCompletion = pending;
    fileChooser = std::move (panel);

    // A dialog of the main window: in front of it and with it, its questions too.
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    platform::launchFilePanel (*fileChooser, panelFlags, [weakAlive, pending, onClosed] (const juce::FileChooser& chooser)
    {
        const auto alive = weakAlive.lock();
        if (alive == nullptr || ! alive->load() || *pending == nullptr)
            return;

        onClosed (chooser.getResult(), std::exchange (*pending, nullptr));
    }, this);
}
} // namespace quorvane::master
