#include "WebBrowserComponent.h"

#include "EmbeddingBackground.h"
#include "OwnConnectionErrors.h"
#include "PageHost.h"
#include "protocol/PageAddresses.h"
#include "shared/Log.h"
#include "shared/Paths.h"

#include <cstdlib>
#include <utility>

namespace quorvane::platform
{
namespace
{
juce::File dataHome()
{
    const char* value = std::getenv ("XDG_DATA_HOME");
    if (value != nullptr && value[0] == '/')
        return juce::File (juce::String::fromUTF8 (value));
    return paths::homeDirectory().getChildFile (".local/share");
}
} // namespace

//==============================================================================
// The component's side of the page: forwards the page's reports to the virtual hooks.
class ComponentPageClient final : public detail::PageClient
{
public:
    explicit ComponentPageClient (WebBrowserComponent& ownerIn) : owner (ownerIn) {}

    bool pageAboutToLoad (const juce::String& url, const WebBrowserComponent::Navigation& navigation) override { return owner.pageAboutToLoad (url, navigation); }
    void newWindowAttemptingToLoad (const juce::String& url, const WebBrowserComponent::Navigation& navigation) override { owner.newWindowAttemptingToLoad (url, navigation); }
    void pageFinishedLoading (const juce::String& url) override { owner.pageFinishedLoading (url); }
    bool pageLoadHadNetworkError (const juce::String& info) override { return owner.pageLoadHadNetworkError (info); }
    void windowCloseRequest() override { owner.windowCloseRequest(); }
    void viewAvailable (unsigned long id) override { owner.embed (id); }
    void viewLost() override { owner.removeEmbedding(); }
    void viewGaveUp() override { owner.viewGaveUp(); }
    void webProcessEnded (bool stoppedResponding) override { owner.webProcessEnded (stoppedResponding); }
    void pageRenewed() override { owner.pageRenewed(); }
    void pageRenewalGivenUp (const juce::String& why) override { owner.pageRenewalGivenUp (why); }

private:
    WebBrowserComponent& owner;
};

//==============================================================================
// Paints nothing; its first paint says the component is on screen.
class WebBrowserComponent::ShownProbe final : public juce::Component
{
public:
    explicit ShownProbe (std::function<void()> onFirstPaintIn) : onFirstPaint (std::move (onFirstPaintIn))
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void paint (juce::Graphics&) override
    {
        if (onFirstPaint != nullptr)
            std::exchange (onFirstPaint, nullptr)();
    }

private:
    std::function<void()> onFirstPaint;
};

//==============================================================================
WebBrowserComponent::Options WebBrowserComponent::Options::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
{
    auto copy = *this;
    copy.nativeFunctions[name] = std::move (function);
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const
{
    auto copy = *this;
    copy.eventListeners.emplace_back (eventId, std::move (listener));
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withInitialisationData (juce::StringRef name, const juce::var& value) const
{
    auto copy = *this;
    auto* object = new juce::DynamicObject();
    if (auto* existing = initialisationData.getDynamicObject())
        for (const auto& property : existing->getProperties())
            object->setProperty (property.name, property.value.clone());

    const juce::Identifier key { juce::String (name) };
    auto values = object->getProperty (key);
    if (! values.isArray())
        values = juce::Array<juce::var>();
    values.getArray()->add (value);
    object->setProperty (key, values);
    copy.initialisationData = juce::var (object);
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withResourceProvider (ResourceProvider provider, std::optional<juce::String> origin) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    copy.allowedOrigin = std::move (origin);
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withKeepPageLoadedWhenBrowserIsHidden() const
{
    auto copy = *this;
    copy.keepPageLoaded = true;
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withUserAgent (juce::String ua) const
{
    auto copy = *this;
    copy.userAgent = std::move (ua);
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withBackgroundColour (juce::Colour colour) const
{
    auto copy = *this;
    copy.backgroundColour = colour;
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withWebProcessMemoryLimit (MemoryLimit limit) const
{
    auto copy = *this;
    copy.memoryLimit = limit;
    return copy;
}

WebBrowserComponent::Options WebBrowserComponent::Options::withUserDataFolder (const juce::File& data, const juce::File& cache) const
{
    auto copy = *this;
    copy.dataFolder = data;
    copy.cacheFolder = cache;
    return copy;
}

juce::File WebBrowserComponent::Options::getDataFolder() const
{
    return dataFolder != juce::File() ? dataFolder : dataHome().getChildFile ("Quorvane/webview/default");
}

juce::File WebBrowserComponent::Options::getCacheFolder() const
{
    return cacheFolder != juce::File() ? cacheFolder : paths::cacheRoot().getChildFile ("webview/default");
}

//==============================================================================
WebBrowserComponent::RetainedPage::RetainedPage() = default;

WebBrowserComponent::RetainedPage::RetainedPage (std::chrono::milliseconds endWhenUnseenFor)
    : idleLimit (endWhenUnseenFor)
{
}

WebBrowserComponent::RetainedPage::~RetainedPage()
{
    stopTimer();
}

bool WebBrowserComponent::RetainedPage::hasPage() const noexcept
{
    return host != nullptr;
}

void WebBrowserComponent::RetainedPage::reset()
{
    stopTimer();
    host.reset();
}

void WebBrowserComponent::RetainedPage::componentOpened()
{
    stopTimer();
}

void WebBrowserComponent::RetainedPage::componentClosed (bool pageEverLoaded)
{
    if (host == nullptr)
        return;
    if (! pageEverLoaded)
    {
        if (host->hasStarted())
            quorvane::log::write ("webview: page ended: its window closed before it had loaded");
        reset();
    }
    else if (idleLimit.has_value())
    {
        startTimer (static_cast<int> (std::max<std::chrono::milliseconds::rep> (1, idleLimit->count())));
    }
}

void WebBrowserComponent::RetainedPage::timerCallback()
{
    const auto seconds = juce::String (static_cast<double> (idleLimit.value_or (std::chrono::milliseconds (0)).count()) / 1000.0, 1);
    quorvane::log::write ("webview: page ended after " + seconds + " s without a window");
    reset();
}

//==============================================================================
WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent (Options {}) {}

WebBrowserComponent::WebBrowserComponent (const Options& options)
    : host (std::make_shared<detail::PageHost> (options, detail::PageHost::helperProcessFactory())),
      backgroundColour (options.getBackgroundColour()),
      keepPageLoaded (options.keepsPageLoadedWhenBrowserIsHidden())
{
    detail::ignoreErrorsOnOwnConnection();
    host->start();
    attachToHost();
}

WebBrowserComponent::WebBrowserComponent (const Options& options, RetainedPage& retainedPage)
    : retained (&retainedPage),
      backgroundColour (options.getBackgroundColour()),
      keepPageLoaded (options.keepsPageLoadedWhenBrowserIsHidden())
{
    detail::ignoreErrorsOnOwnConnection();
    retainedPage.componentOpened();
    if (retainedPage.host != nullptr && retainedPage.host->hasStarted())
    {
        host = retainedPage.host;
        host->replaceOptions (options);
        tookOverLivePage = host->takeOver();
    }
    else
    {
        host = std::make_shared<detail::PageHost> (options, detail::PageHost::helperProcessFactory());
        retainedPage.host = host;
        startPending = true;
        shownProbe = std::make_unique<ShownProbe> ([this] { startPageWhenShown(); });
        addAndMakeVisible (*shownProbe);
    }
    attachToHost();
}

WebBrowserComponent::~WebBrowserComponent()
{
    // The plug goes back to the root window unmapped; a retained page waits there.
    removeEmbedding();
    host->detach (pageClient.get());
    if (retained != nullptr && retained->host == host)
        retained->componentClosed (host->hasFinishedAPage());
}

void WebBrowserComponent::attachToHost()
{
    setOpaque (false);
    pageClient = std::make_unique<ComponentPageClient> (*this);
    host->attach (pageClient.get());
}

juce::String WebBrowserComponent::getResourceProviderRoot()
{
    return juce::String (wire::resourceRoot.data(), wire::resourceRoot.size());
}

void WebBrowserComponent::goToURL (const juce::String& url, const juce::StringArray* headers, const juce::MemoryBlock* postData)
{
    juce::ignoreUnused (postData);
    pageUnloadedWhileHidden = false;
    host->goToURL (url, headers != nullptr ? *headers : juce::StringArray());
}

void WebBrowserComponent::goToBlankPageInNewProcess()
{
    pageUnloadedWhileHidden = false;
    host->goToBlankPageInNewProcess();
}

void WebBrowserComponent::reloadInNewProcess()
{
    pageUnloadedWhileHidden = false;
    host->reloadInNewProcess();
}

void WebBrowserComponent::renewPageOutOfSight (const juce::String& readyScript)
{
    host->renewPageOutOfSight (readyScript);
}

void WebBrowserComponent::stop()      { host->stop(); }
void WebBrowserComponent::goBack()    { host->goBack(); }
void WebBrowserComponent::goForward() { host->goForward(); }
void WebBrowserComponent::refresh()   { host->reload(); }

bool WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isVisibleInWindow())
        return false;
    host->emitEvent (eventId, object);
    return true;
}

void WebBrowserComponent::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    host->evaluateJavascript (script, std::move (callback));
}

bool WebBrowserComponent::pageAboutToLoad (const juce::String&) { return true; }
bool WebBrowserComponent::pageAboutToLoad (const juce::String& url, const Navigation&) { return pageAboutToLoad (url); }
void WebBrowserComponent::pageFinishedLoading (const juce::String&) {}
bool WebBrowserComponent::pageLoadHadNetworkError (const juce::String&) { return true; }
void WebBrowserComponent::windowCloseRequest() {}
void WebBrowserComponent::newWindowAttemptingToLoad (const juce::String&) {}
void WebBrowserComponent::viewGaveUp() {}
void WebBrowserComponent::webProcessEnded (bool) {}
void WebBrowserComponent::pageRenewed() {}
void WebBrowserComponent::pageRenewalGivenUp (const juce::String&) {}
void WebBrowserComponent::newWindowAttemptingToLoad (const juce::String& url, const Navigation&) { newWindowAttemptingToLoad (url); }

void WebBrowserComponent::embed (unsigned long plugWindowId)
{
    if (embedding != nullptr && embeddedWindowId == plugWindowId)
        return;
    removeEmbedding();
    embeddedWindowId = plugWindowId;
    embedding = std::make_unique<juce::XEmbedComponent> (plugWindowId, true, false);
    // JUCE grows the window holding the view a moment before the view's own.
    if (backgroundColour.has_value())
        detail::fillNewAreaWith (embedding->getHostWindowID(), *backgroundColour);
    addAndMakeVisible (*embedding);
    embedding->setBounds (getLocalBounds());
}

void WebBrowserComponent::removeEmbedding()
{
    embedding.reset();
    embeddedWindowId = 0;
}

void WebBrowserComponent::resized()
{
    if (shownProbe != nullptr)
        shownProbe->setBounds (getLocalBounds());
    if (embedding != nullptr)
        embedding->setBounds (getLocalBounds());
}

void WebBrowserComponent::paint (juce::Graphics&) {}

bool WebBrowserComponent::isVisibleInWindow() const
{
    // Visible flags up to the top, on the desktop; a minimised window still counts.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return getTopLevelComponent()->isOnDesktop();
}

void WebBrowserComponent::visibilityChanged()
{
    updatePageForVisibility();
}

void WebBrowserComponent::parentHierarchyChanged()
{
    updatePageForVisibility();
}

void WebBrowserComponent::startPageWhenShown()
{
    // Asked at the first paint and started a turn of the message loop later: a host that
    // builds an editor and destroys it without showing it (to learn its size, at project load)
    // starts no process here.
    juce::Component::SafePointer<WebBrowserComponent> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self == nullptr || ! self->startPending)
            return;
        self->startPending = false;
        self->shownProbe.reset();
        self->host->start();
    });
}

void WebBrowserComponent::updatePageForVisibility()
{
    if (keepPageLoaded)
        return;

    if (isVisibleInWindow())
    {
        wasShownOnce = true;
        if (pageUnloadedWhileHidden)
        {
            pageUnloadedWhileHidden = false;
            host->restorePage();
        }
    }
    else if (host->hasLoadedPage() && ! pageUnloadedWhileHidden)
    {
        // Only a page that was shown is unloaded; one loaded before the component first
        // appears stays.
        if (wasShownOnce)
        {
            pageUnloadedWhileHidden = true;
            host->unloadPage();
        }
    }
}
} // namespace quorvane::platform
