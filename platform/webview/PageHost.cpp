#include "PageHost.h"

#include "JsonText.h"
#include "protocol/PageAddresses.h"
#include "shared/Log.h"

namespace quorvane::platform::detail
{
namespace
{
using wire::FrameBuilder;
using wire::MessageType;

const juce::Identifier invokeEvent ("__juce__invoke");
const juce::String completeEvent ("__juce__complete");

std::string utf8 (const juce::String& text)
{
    return text.toStdString();
}

juce::String fromUtf8 (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

// A fraction or a time in seconds as whole thousandths, for the wire (negative as 0).
std::uint32_t thousandths (double value)
{
    return static_cast<std::uint32_t> (juce::jlimit (0.0, 4.0e6, value) * 1000.0 + 0.5);
}

void logLine (const juce::String& text)
{
    quorvane::log::write ("webview: " + text);
}

bool allowedWhileDetached (const juce::String& url)
{
    return url == "about:blank" || wire::isUnderResourceRoot (utf8 (url));
}

// A call is accepted only with a string name, an array of parameters and an integer id.
bool isWellFormedInvoke (const juce::var& payload)
{
    if (payload.getDynamicObject() == nullptr)
        return false;
    const auto& resultId = payload["resultId"];
    return payload["name"].isString() && payload["params"].isArray() && (resultId.isInt() || resultId.isInt64());
}
} // namespace

PageHost::LinkFactory PageHost::helperProcessFactory()
{
    return [] (juce::String& error) { return HelperLink::spawn (HelperLink::findHelperExecutable(), error); };
}

PageHost::PageHost (Options optionsIn, LinkFactory factory)
    : PageHost (std::move (optionsIn), std::move (factory), RestartPolicy {})
{
}

PageHost::PageHost (Options optionsIn, LinkFactory factory, RestartPolicy policy)
    : options (std::move (optionsIn)), linkFactory (std::move (factory)), restartPolicy (policy)
{
}

PageHost::~PageHost()
{
    failPendingScripts ("The web view was closed");
    link.reset();
}

void PageHost::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    started = true;
    ++epoch;
    plugWindowId = 0;

    juce::String error;
    link = linkFactory (error);
    if (link == nullptr)
    {
        logLine ("could not start the web view helper: " + error);
        scheduleRestart();
        return;
    }

    std::weak_ptr<PageHost> weak = shared_from_this();
    const auto thisEpoch = epoch;
    link->start (
        [weak, thisEpoch] (wire::Frame&& frame)
        {
            auto shared = std::make_shared<wire::Frame> (std::move (frame));
            juce::MessageManager::callAsync ([weak, thisEpoch, shared]
            {
                if (auto host = weak.lock(); host != nullptr && host->epoch == thisEpoch)
                    host->handleFrame (std::move (*shared));
            });
        },
        [weak, thisEpoch]
        {
            juce::MessageManager::callAsync ([weak, thisEpoch]
            {
                if (auto host = weak.lock(); host != nullptr && host->epoch == thisEpoch)
                    host->helperEnded();
            });
        });

    const auto dataFolder = options.getDataFolder();
    const auto cacheFolder = options.getCacheFolder();
    dataFolder.createDirectory();
    cacheFolder.createDirectory();

    const auto& limit = options.getWebProcessMemoryLimit();
    send (FrameBuilder (MessageType::createView)
              .u8 (options.getNativeIntegrationsEnabled() ? 1 : 0)
              .str (utf8 (options.getUserAgent()))
              .str (configurationJson())
              .str (utf8 (dataFolder.getFullPathName()))
              .str (utf8 (cacheFolder.getFullPathName()))
              .str (utf8 (options.getAllowedOrigin().value_or (juce::String())))
              .u8 (options.getBackgroundColour().has_value() ? 1 : 0)
              .u32 (options.getBackgroundColour().value_or (juce::Colour()).getARGB())
              .u32 (limit.megabytes)
              .u32 (thousandths (limit.conservative))
              .u32 (thousandths (limit.strict))
              .u32 (thousandths (limit.pollSeconds))
              .u32 (thousandths (limit.endAbove))
              .finish());

    // A page asked for before the helper started (or before it ended) loads now.
    if (lastUrl.isNotEmpty() && ! unloaded)
        goToURL (lastUrl, {});
}

std::string PageHost::configurationJson() const
{
    return json::toJsonText (options.getInitialisationData().isObject() ? options.getInitialisationData() : juce::var (new juce::DynamicObject()));
}

void PageHost::attach (PageClient* newClient)
{
    client = newClient;
    if (client != nullptr && plugWindowId != 0)
        client->viewAvailable (plugWindowId);
    if (client != nullptr && gaveUp)
        client->viewGaveUp();
}

bool PageHost::takeOver()
{
    if (link == nullptr && gaveUp)
    {
        logLine ("starting the web view helper again for a new component");
        restarts.clear();
        gaveUp = false;
        lastUrl.clear();
        unloaded = false;
        start();
        return false;
    }
    return hasLoadedPage();
}

void PageHost::detach (PageClient* oldClient)
{
    if (client == oldClient)
        client = nullptr;
}

void PageHost::replaceOptions (const Options& newOptions)
{
    options = newOptions;
    send (FrameBuilder (MessageType::configurePage)
              .u8 (options.getNativeIntegrationsEnabled() ? 1 : 0)
              .str (configurationJson())
              .finish());
}

void PageHost::send (std::string head, std::vector<std::byte> body)
{
    if (head.empty())
    {
        logLine ("dropped a message too large for the web view");
        return;
    }
    if (link != nullptr)
        link->send (std::move (head), std::move (body));
}

void PageHost::goToURL (const juce::String& url, const juce::StringArray& headers)
{
    lastUrl = url;
    unloaded = false;
    FrameBuilder frame (MessageType::loadUrl);
    frame.str (utf8 (url)).u32 (static_cast<std::uint32_t> (headers.size()));
    for (const auto& header : headers)
        frame.str (utf8 (header));
    send (frame.finish());
}

void PageHost::stop()      { send (FrameBuilder (MessageType::stopLoading).finish()); }
void PageHost::goBack()    { send (FrameBuilder (MessageType::goBack).finish()); }
void PageHost::goForward() { send (FrameBuilder (MessageType::goForward).finish()); }
void PageHost::reload()    { send (FrameBuilder (MessageType::reload).finish()); }

void PageHost::unloadPage()
{
    if (unloaded || lastUrl.isEmpty())
        return;
    unloaded = true;
    send (FrameBuilder (MessageType::unloadPage).finish());
}

void PageHost::goToBlankPageInNewProcess()
{
    lastUrl = "about:blank";
    unloaded = false;
    send (FrameBuilder (MessageType::blankInNewProcess).finish());
}

void PageHost::reloadInNewProcess()
{
    if (! showsAPage())
        return;
    send (FrameBuilder (MessageType::reloadInNewProcess).finish());
}

void PageHost::restorePage()
{
    if (unloaded)
        goToURL (lastUrl, {});
}

void PageHost::renewPageOutOfSight (const juce::String& readyScript)
{
    if (! showsAPage())
        return;
    send (FrameBuilder (MessageType::renewOutOfSight).str (utf8 (readyScript)).finish());
}

void PageHost::emitEvent (const juce::Identifier& eventId, const juce::var& payload)
{
    deliver (0, eventId.toString(), json::toJsonText (payload));
}

void PageHost::deliver (std::uint64_t targetGeneration, const juce::String& eventId, const std::string& payloadJson)
{
    send (FrameBuilder (MessageType::deliverToPage).u64 (targetGeneration).str (utf8 (eventId)).str (payloadJson).finish());
}

void PageHost::evaluateJavascript (const juce::String& script, WebBrowserComponent::EvaluationCallback callback)
{
    if (link == nullptr)
    {
        // No helper (restarting or given up): the answer is an error, at once.
        if (callback != nullptr)
            juce::MessageManager::callAsync ([callback = std::move (callback)]
            {
                using Error = WebBrowserComponent::EvaluationResult::Error;
                callback (WebBrowserComponent::EvaluationResult (Error { Error::Type::unknown, "The web view is not running" }));
            });
        return;
    }

    const auto id = nextScriptId++;
    if (callback != nullptr)
        pendingScripts[id] = std::move (callback);
    send (FrameBuilder (MessageType::evaluateScript).u64 (id).str (utf8 (script)).finish());
}

void PageHost::handleFrame (wire::Frame&& frame)
{
    wire::FieldReader fields (frame.payload);
    switch (frame.type)
    {
        case MessageType::viewReady:
        {
            const auto id = fields.u64();
            if (! fields.ok())
                break;
            plugWindowId = static_cast<unsigned long> (id);
            if (client != nullptr)
                client->viewAvailable (plugWindowId);
            break;
        }
        case MessageType::pageMessage:
        {
            const auto pageGeneration = fields.u64();
            const auto text = fields.strView();
            if (fields.ok())
                handlePageMessage (pageGeneration, text);
            break;
        }
        case MessageType::resourceRequest:
        {
            const auto id = fields.u64();
            const auto path = fields.str();
            if (fields.ok())
                handleResourceRequest (id, path);
            break;
        }
        case MessageType::navigationRequest:
        {
            const auto id = fields.u64();
            const auto flags = fields.u8();
            const auto url = fields.strView();
            if (fields.ok())
                handleNavigationRequest (id, flags, fromUtf8 (url));
            break;
        }
        case MessageType::loadCommitted:
        {
            const auto pageGeneration = fields.u64();
            const auto url = fromUtf8 (fields.strView());
            if (! fields.ok())
                break;
            generation = pageGeneration;
            if (! unloaded)
                lastUrl = url;
            break;
        }
        case MessageType::loadFinished:
        {
            const auto url = fromUtf8 (fields.strView());
            if (fields.ok() && url != "about:blank")
                finishedAPage = true;
            if (fields.ok() && client != nullptr && ! (unloaded && url == "about:blank"))
                client->pageFinishedLoading (url);
            break;
        }
        case MessageType::loadFailed:
        {
            const auto url = fields.str();
            const auto message = fields.str();
            if (fields.ok() && client != nullptr && client->pageLoadHadNetworkError (fromUtf8 (message)))
                send (FrameBuilder (MessageType::showErrorPage).str (url).str (message).finish());
            break;
        }
        case MessageType::closeRequested:
            if (client != nullptr)
                client->windowCloseRequest();
            break;
        case MessageType::scriptResult:
        {
            const auto id = fields.u64();
            const auto outcome = static_cast<wire::ScriptOutcome> (fields.u8());
            const auto text = fields.str();
            if (fields.ok())
                handleScriptResult (id, outcome, text);
            break;
        }
        case MessageType::webProcessTerminated:
        {
            const auto reason = fields.strView();
            if (! fields.ok())
                break;
            logLine ("web process " + fromUtf8 (reason) + "; reloading the page");
            if (client != nullptr)
                client->webProcessEnded (reason == wire::stoppedRespondingReason);
            break;
        }
        case MessageType::diagnostic:
            logLine (fromUtf8 (fields.strView()));
            break;
        case MessageType::pageRenewed:
        {
            const auto pageGeneration = fields.u64();
            if (! fields.ok())
                break;
            generation = pageGeneration;
            logLine ("the page shows in a new web process, loaded out of sight");
            if (client != nullptr)
                client->pageRenewed();
            break;
        }
        case MessageType::renewalGivenUp:
        {
            const auto why = fromUtf8 (fields.strView());
            if (! fields.ok())
                break;
            logLine ("page renewal given up: " + why);
            if (client != nullptr)
                client->pageRenewalGivenUp (why);
            break;
        }

        // What this side sends; never expected from the helper.
        case MessageType::createView:
        case MessageType::configurePage:
        case MessageType::loadUrl:
        case MessageType::stopLoading:
        case MessageType::goBack:
        case MessageType::goForward:
        case MessageType::reload:
        case MessageType::evaluateScript:
        case MessageType::deliverToPage:
        case MessageType::resourceReply:
        case MessageType::navigationDecision:
        case MessageType::showErrorPage:
        case MessageType::unloadPage:
        case MessageType::blankInNewProcess:
        case MessageType::reloadInNewProcess:
        case MessageType::renewOutOfSight:
        default:
            break;
    }
}

void PageHost::handlePageMessage (std::uint64_t pageGeneration, std::string_view text)
{
    if (! options.getNativeIntegrationsEnabled())
        return;

    const auto message = json::fromJsonText (text);
    if (! message || message->getDynamicObject() == nullptr || ! (*message)["eventId"].isString())
    {
        logLine ("dropped a page message that is not {eventId, payload}");
        return;
    }

    const juce::Identifier eventId ((*message)["eventId"].toString().isEmpty() ? juce::String ("_") : (*message)["eventId"].toString());
    const auto payload = (*message)["payload"];

    if (eventId == invokeEvent)
    {
        handleInvoke (pageGeneration, payload);
        return;
    }

    // Copies: a listener may replace the options while it runs.
    std::vector<WebBrowserComponent::NativeEventListener> listeners;
    for (const auto& [id, listener] : options.getEventListeners())
        if (id == eventId && listener != nullptr)
            listeners.push_back (listener);
    for (auto& listener : listeners)
        listener (payload);
}

void PageHost::handleInvoke (std::uint64_t pageGeneration, const juce::var& payload)
{
    if (! isWellFormedInvoke (payload))
    {
        logLine ("dropped a malformed native call");
        return;
    }

    const auto name = payload["name"].toString();
    const auto& functions = options.getNativeFunctions();
    const auto found = name.isNotEmpty() ? functions.find (juce::Identifier (name)) : functions.end();
    if (found == functions.end() || found->second == nullptr)
    {
        logLine ("no native function named " + name.quoted());
        return;
    }

    auto function = found->second;
    const auto resultId = static_cast<juce::int64> (payload["resultId"]);
    const auto* params = payload["params"].getArray();

    std::weak_ptr<PageHost> weak = shared_from_this();
    const auto callEpoch = epoch;
    auto answered = std::make_shared<std::atomic<bool>> (false);

    WebBrowserComponent::NativeFunctionCompletion completion = [weak, callEpoch, pageGeneration, resultId, answered] (juce::var result)
    {
        if (answered->exchange (true))
            return; // each call is answered at most once

        auto* answer = new juce::DynamicObject();
        answer->setProperty ("promiseId", resultId);
        answer->setProperty ("result", result);
        auto text = json::toJsonText (juce::var (answer));

        auto deliverNow = [weak, callEpoch, pageGeneration, text = std::move (text)]
        {
            if (auto host = weak.lock(); host != nullptr && host->epoch == callEpoch)
                host->deliver (pageGeneration, completeEvent, text);
        };

        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            deliverNow();
        else
            juce::MessageManager::callAsync (std::move (deliverNow));
    };

    function (*params, std::move (completion));
}

void PageHost::handleResourceRequest (std::uint64_t requestId, const std::string& path)
{
    std::optional<WebBrowserComponent::Resource> resource;
    if (! wire::isAcceptableRequestPath (path))
        logLine ("refused a resource path: " + fromUtf8 (path).substring (0, 200));
    else if (const auto provider = options.getResourceProvider(); provider != nullptr)
        resource = provider (fromUtf8 (path));
    if (resource && resource->data.size() + resource->mimeType.getNumBytesAsUTF8() + 64 > wire::maxPayloadSize)
    {
        logLine ("resource too large for the web view: " + fromUtf8 (path).substring (0, 200));
        resource.reset();
    }

    FrameBuilder frame (MessageType::resourceReply);
    frame.u64 (requestId).u8 (resource ? 1 : 0).str (resource ? utf8 (resource->mimeType) : std::string());
    if (resource)
    {
        auto head = frame.finishWithTrailingBody (resource->data.size());
        send (std::move (head), std::move (resource->data));
    }
    else
    {
        send (frame.finishWithTrailingBody (0));
    }
}

void PageHost::handleNavigationRequest (std::uint64_t requestId, std::uint8_t flags, const juce::String& url)
{
    namespace Flags = wire::NavigationFlags;
    WebBrowserComponent::Navigation navigation;
    navigation.mainFrame = (flags & Flags::mainFrame) != 0;
    navigation.newWindow = (flags & Flags::newWindow) != 0;
    navigation.redirect = (flags & Flags::redirect) != 0;
    navigation.userLinkActivation = (flags & Flags::userLinkActivation) != 0;

    if (navigation.newWindow)
    {
        if (client != nullptr && client->pageAboutToLoad (url, navigation))
            client->newWindowAttemptingToLoad (url, navigation);
        return;
    }

    const bool allow = client != nullptr ? client->pageAboutToLoad (url, navigation) : allowedWhileDetached (url);
    send (FrameBuilder (MessageType::navigationDecision).u64 (requestId).u8 (allow ? 1 : 0).finish());
}

void PageHost::handleScriptResult (std::uint64_t requestId, wire::ScriptOutcome outcome, const std::string& text)
{
    auto it = pendingScripts.find (requestId);
    if (it == pendingScripts.end())
        return;
    auto callback = std::move (it->second);
    pendingScripts.erase (it);

    using Error = WebBrowserComponent::EvaluationResult::Error;
    if (outcome == wire::ScriptOutcome::value)
    {
        if (text.empty())
            callback (WebBrowserComponent::EvaluationResult (juce::var()));
        else if (auto value = json::fromJsonText (text))
            callback (WebBrowserComponent::EvaluationResult (*value));
        else
            callback (WebBrowserComponent::EvaluationResult (Error { Error::Type::unsupportedReturnType, "The result is not JSON" }));
        return;
    }

    const auto type = outcome == wire::ScriptOutcome::exception ? Error::Type::javascriptException : Error::Type::unsupportedReturnType;
    callback (WebBrowserComponent::EvaluationResult (Error { type, fromUtf8 (text) }));
}

void PageHost::failPendingScripts (const juce::String& why)
{
    auto pending = std::move (pendingScripts);
    pendingScripts.clear();
    using Error = WebBrowserComponent::EvaluationResult::Error;
    for (auto& [id, callback] : pending)
        callback (WebBrowserComponent::EvaluationResult (Error { Error::Type::unknown, why }));
}

void PageHost::helperEnded()
{
    link.reset();
    plugWindowId = 0;
    ++epoch; // completions of calls made before this point are dropped
    failPendingScripts ("The web view's helper process ended");
    if (client != nullptr)
        client->viewLost();
    scheduleRestart();
}

void PageHost::scheduleRestart()
{
    const auto now = std::chrono::steady_clock::now();
    while (! restarts.empty() && now - restarts.front() > restartPolicy.window)
        restarts.pop_front();

    std::weak_ptr<PageHost> weak = shared_from_this();
    if (static_cast<int> (restarts.size()) >= restartPolicy.maxRestarts)
    {
        // Try again once the oldest restart has left the window.
        const auto windowEnd = restarts.empty() ? now + restartPolicy.window : restarts.front() + restartPolicy.window;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (windowEnd - now) + restartPolicy.delay;
        if (! gaveUp)
        {
            gaveUp = true;
            logLine ("the web view helper keeps ending; trying again in " + juce::String ((wait.count() + 999) / 1000) + " s");
            if (client != nullptr)
                client->viewGaveUp();
        }
        juce::Timer::callAfterDelay (static_cast<int> (std::max<std::chrono::milliseconds::rep> (wait.count(), 1)), [weak]
        {
            if (auto host = weak.lock(); host != nullptr && host->link == nullptr && host->gaveUp)
            {
                host->gaveUp = false;
                host->restart();
            }
        });
        return;
    }

    restarts.push_back (now);
    logLine ("restarting the web view helper");
    juce::Timer::callAfterDelay (static_cast<int> (restartPolicy.delay.count()), [weak]
    {
        if (auto host = weak.lock(); host != nullptr && host->link == nullptr && ! host->gaveUp)
            host->restart();
    });
}

void PageHost::restart()
{
    start();
}
} // namespace quorvane::platform::detail
