#include "WebBrowserComponent.h"

#include "EmbeddedWindowErrors.h"
#include "PageHost.h"
#include "protocol/PageAddresses.h"
#include "shared/Paths.h"

#include <cstdlib>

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

private:
    WebBrowserComponent& owner;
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
WebBrowserComponent::RetainedPage::~RetainedPage() = default;

bool WebBrowserComponent::RetainedPage::hasPage() const noexcept
{
    return host != nullptr;
}

void WebBrowserComponent::RetainedPage::reset()
{
    host.reset();
}

//==============================================================================
WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent (Options {}) {}

WebBrowserComponent::WebBrowserComponent (const Options& options)
    : host (std::make_shared<detail::PageHost> (options, detail::PageHost::helperProcessFactory())),
      keepPageLoaded (options.keepsPageLoadedWhenBrowserIsHidden())
{
    host->start();
    attachToHost();
}

WebBrowserComponent::WebBrowserComponent (const Options& options, RetainedPage& retainedPage)
    : keepPageLoaded (options.keepsPageLoadedWhenBrowserIsHidden())
{
    if (retainedPage.host != nullptr)
    {
        host = retainedPage.host;
        host->replaceOptions (options);
        tookOverLivePage = host->takeOver();
    }
    else
    {
        host = std::make_shared<detail::PageHost> (options, detail::PageHost::helperProcessFactory());
        retainedPage.host = host;
        host->start();
    }
    attachToHost();
}

WebBrowserComponent::~WebBrowserComponent()
{
    // The plug goes back to the root window unmapped; a retained page waits there.
    removeEmbedding();
    host->detach (pageClient.get());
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

void WebBrowserComponent::stop()      { host->stop(); }
void WebBrowserComponent::goBack()    { host->goBack(); }
void WebBrowserComponent::goForward() { host->goForward(); }
void WebBrowserComponent::refresh()   { host->reload(); }

void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isVisibleInWindow())
        host->emitEvent (eventId, object);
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
void WebBrowserComponent::newWindowAttemptingToLoad (const juce::String& url, const Navigation&) { newWindowAttemptingToLoad (url); }

void WebBrowserComponent::embed (unsigned long plugWindowId)
{
    if (embedding != nullptr && embeddedWindowId == plugWindowId)
        return;
    removeEmbedding();
    detail::ignoreErrorsAboutEmbeddedWindow (plugWindowId);
    embeddedWindowId = plugWindowId;
    embedding = std::make_unique<juce::XEmbedComponent> (plugWindowId, true, false);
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
