// The component's side of the protocol against a fake helper on the other end of a socket
// pair: what it sends, which page messages it accepts, and how it recovers.

#include "support/MessageThread.h"

#include "platform/webview/JsonText.h"
#include "platform/webview/PageHost.h"
#include "platform/webview/protocol/PageAddresses.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::platform::detail
{
namespace
{
using test::MessageThread;
using wire::FrameBuilder;
using wire::MessageType;
using Options = WebBrowserComponent::Options;

// The test's end of one helper connection.
class FakeHelper
{
public:
    explicit FakeHelper (int socketFd) : fd (socketFd) {}
    ~FakeHelper() { close(); }

    void send (const std::string& bytes) { ASSERT_EQ (::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t> (bytes.size())); }
    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    // The next frame, or nothing within the time.
    std::optional<wire::Frame> next (std::chrono::milliseconds timeout = std::chrono::seconds (5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true)
        {
            if (! frames.empty())
            {
                auto frame = std::move (frames.front());
                frames.pop_front();
                return frame;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd waitFor { fd, POLLIN, 0 };
            if (::poll (&waitFor, 1, static_cast<int> (left)) <= 0)
                continue;
            char buffer[65536];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return std::nullopt;
            std::vector<wire::Frame> got;
            assembler.feed (buffer, static_cast<std::size_t> (n), got);
            for (auto& f : got)
                frames.push_back (std::move (f));
        }
    }

    // The next frame of a type, skipping others.
    std::optional<wire::Frame> nextOf (MessageType type)
    {
        while (auto frame = next())
            if (frame->type == type)
                return frame;
        return std::nullopt;
    }

    void postFromPage (std::uint64_t generation, const std::string& text)
    {
        send (FrameBuilder (MessageType::pageMessage).u64 (generation).str (text).finish());
    }

private:
    int fd;
    wire::FrameAssembler assembler;
    std::deque<wire::Frame> frames;
};

class RecordingClient : public PageClient
{
public:
    bool pageAboutToLoad (const juce::String& url, const WebBrowserComponent::Navigation& navigation) override
    {
        aboutToLoad.add (url);
        navigations.push_back (navigation);
        return url.startsWith ("https://allowed.example/");
    }
    void newWindowAttemptingToLoad (const juce::String& url, const WebBrowserComponent::Navigation&) override { newWindows.add (url); }
    void pageFinishedLoading (const juce::String& url) override { finished.add (url); }
    bool pageLoadHadNetworkError (const juce::String& info) override { errors.add (info); return true; }
    void windowCloseRequest() override { ++closeRequests; }
    void viewAvailable (unsigned long id) override { views.add (juce::String (static_cast<juce::int64> (id))); }
    void viewLost() override { ++lost; }
    void viewGaveUp() override { ++gaveUp; }

    juce::StringArray aboutToLoad, newWindows, finished, errors, views;
    std::vector<WebBrowserComponent::Navigation> navigations;
    int closeRequests = 0, lost = 0, gaveUp = 0;
};

class PageHostWithFakeHelper : public ::testing::Test
{
protected:
    void TearDown() override
    {
        MessageThread::get().call ([this] { host.reset(); });
    }

    void start (Options options, PageHost::RestartPolicy policy = PageHost::RestartPolicy())
    {
        MessageThread::get().call ([this, options, policy]
        {
            host = std::make_shared<PageHost> (options, [this] (juce::String&)
            {
                int fds[2];
                if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
                    return std::unique_ptr<HelperLink>();
                std::lock_guard<std::mutex> lock (helpersMutex);
                helpers.push_back (std::make_unique<FakeHelper> (fds[1]));
                return HelperLink::overSocket (fds[0]);
            }, policy);
            host->start();
            host->attach (&client);
        });
    }

    FakeHelper& helper (std::size_t index = 0)
    {
        std::lock_guard<std::mutex> lock (helpersMutex);
        return *helpers.at (index);
    }

    std::size_t helperCount()
    {
        std::lock_guard<std::mutex> lock (helpersMutex);
        return helpers.size();
    }

    Options integrated()
    {
        return Options {}
            .withNativeIntegrationEnabled()
            .withInitialisationData ("masterVersion", "0.1.0")
            .withNativeFunction ("echo", [this] (const juce::Array<juce::var>& params, auto completion)
            {
                ++echoCalls;
                completion (params);
            })
            .withNativeFunction ("twice", [] (const juce::Array<juce::var>&, auto completion)
            {
                completion ("first");
                completion ("second");
            })
            .withNativeFunction ("keep", [this] (const juce::Array<juce::var>&, auto completion) { kept = std::move (completion); })
            .withEventListener ("pageEvent", [this] (juce::var payload) { events.add (payload); });
    }

    // The answer the fake helper receives for a page's call: generation, event id and payload.
    struct Delivery
    {
        std::uint64_t generation;
        std::string eventId;
        std::string payload;
    };

    std::optional<Delivery> nextDelivery (std::size_t helperIndex = 0)
    {
        auto frame = helper (helperIndex).nextOf (MessageType::deliverToPage);
        if (! frame)
            return std::nullopt;
        wire::FieldReader fields (frame->payload);
        Delivery d { fields.u64(), fields.str(), fields.str() };
        return d;
    }

    std::shared_ptr<PageHost> host;
    RecordingClient client;
    std::mutex helpersMutex;
    std::vector<std::unique_ptr<FakeHelper>> helpers;
    std::atomic<int> echoCalls { 0 };
    juce::Array<juce::var> events;
    WebBrowserComponent::NativeFunctionCompletion kept;
};

TEST_F (PageHostWithFakeHelper, AsksForTheViewWithItsStartupValuesAndEmbedsIt)
{
    start (integrated().withUserAgent ("Quorvane Test"));

    auto create = helper().next();
    ASSERT_TRUE (create.has_value());
    ASSERT_EQ (create->type, MessageType::createView);
    wire::FieldReader fields (create->payload);
    EXPECT_EQ (fields.u8(), 1);
    EXPECT_EQ (fields.str(), "Quorvane Test");
    EXPECT_EQ (fields.str(), "{\"masterVersion\":[\"0.1.0\"]}");

    helper().send (FrameBuilder (MessageType::viewReady).u64 (4242).finish());
    EXPECT_TRUE (MessageThread::get().waitUntil ([this] { return client.views.contains ("4242"); }));
}

TEST_F (PageHostWithFakeHelper, AcceptsOnlyWellFormedCallsAndAnswersEachOnceForItsPage)
{
    start (integrated());
    helper().nextOf (MessageType::createView);

    const char* dropped[] = {
        R"({"eventId":"__juce__invoke","payload":{"name":5,"params":[],"resultId":1}})",
        R"({"eventId":"__juce__invoke","payload":{"params":[],"resultId":1}})",
        R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":"x","resultId":1}})",
        R"({"eventId":"__juce__invoke","payload":{"name":"echo","resultId":1}})",
        R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":[],"resultId":"1"}})",
        R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":[],"resultId":1.5}})",
        R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":[]}})",
        R"({"eventId":"__juce__invoke","payload":[1,2]})",
        R"({"eventId":"__juce__invoke"})",
        R"({"eventId":"__juce__invoke","payload":{"name":"unknown","params":[],"resultId":1}})",
        R"({"eventId":"__juce__invoke","payload":{"name":"","params":[],"resultId":1}})",
        R"({"payload":{"name":"echo","params":[],"resultId":1}})",
        R"(["__juce__invoke"])",
        R"(not json)",
        "",
    };
    for (const auto* text : dropped)
        helper().postFromPage (1, text);

    // Only the well-formed call is answered: with its page's generation, once.
    helper().postFromPage (3, R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":[1,"two",null],"resultId":7}})");
    auto answer = nextDelivery();
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->generation, 3u);
    EXPECT_EQ (answer->eventId, "__juce__complete");
    EXPECT_EQ (answer->payload, R"({"promiseId":7,"result":[1,"two",null]})");
    EXPECT_EQ (echoCalls.load(), 1);

    helper().postFromPage (3, R"({"eventId":"__juce__invoke","payload":{"name":"twice","params":[],"resultId":8}})");
    answer = nextDelivery();
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->payload, R"({"promiseId":8,"result":"first"})");
    EXPECT_FALSE (helper().next (std::chrono::milliseconds (300)).has_value());
}

TEST_F (PageHostWithFakeHelper, PageEventsReachListenersOnlyWithNativeIntegration)
{
    start (integrated());
    helper().nextOf (MessageType::createView);
    helper().postFromPage (1, R"({"eventId":"pageEvent","payload":{"n":1}})");
    helper().postFromPage (1, R"({"eventId":"otherEvent","payload":2})");
    EXPECT_TRUE (MessageThread::get().waitUntil ([this] { return events.size() == 1 && events[0]["n"] == juce::var (1); }));

    MessageThread::get().call ([this] { host.reset(); });
    start (integrated().withNativeIntegrationEnabled (false));
    helper (1).nextOf (MessageType::createView);
    helper (1).postFromPage (1, R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":[],"resultId":1}})");
    EXPECT_FALSE (helper (1).next (std::chrono::milliseconds (300)).has_value());
    EXPECT_EQ (echoCalls.load(), 0);
}

TEST_F (PageHostWithFakeHelper, ServesResourcesAsRawBytesOr404)
{
    std::vector<std::byte> bytes { std::byte (0), std::byte (0xff), std::byte ('a'), std::byte (0) };
    juce::StringArray asked;
    start (Options {}.withResourceProvider ([&] (const juce::String& path) -> std::optional<WebBrowserComponent::Resource>
    {
        asked.add (path);
        if (path.startsWith ("/data.bin"))
            return WebBrowserComponent::Resource { bytes, "application/octet-stream" };
        return std::nullopt;
    }));
    helper().nextOf (MessageType::createView);

    for (const auto& [id, path, found, body] : { std::tuple<std::uint64_t, const char*, bool, std::string> { 5, "/data.bin?v=1", true, std::string ("\0\xff" "a\0", 4) },
                                                 std::tuple<std::uint64_t, const char*, bool, std::string> { 6, "/missing.js", false, std::string() } })
    {
        helper().send (FrameBuilder (MessageType::resourceRequest).u64 (id).str (path).finish());
        auto reply = helper().nextOf (MessageType::resourceReply);
        ASSERT_TRUE (reply.has_value());
        wire::FieldReader fields (reply->payload);
        EXPECT_EQ (fields.u64(), id);
        EXPECT_EQ (fields.u8() != 0, found);
        EXPECT_EQ (fields.str(), found ? "application/octet-stream" : "");
        EXPECT_EQ (fields.str(), body);
        EXPECT_TRUE (fields.atEnd());
    }
    EXPECT_EQ (MessageThread::get().call ([&] { return asked.joinIntoString (" "); }), "/data.bin?v=1 /missing.js");

    // Paths that climb out or hide characters get a 404 without the provider seeing them.
    std::uint64_t id = 10;
    for (const auto* path : { "/..%2fdata.bin", "/%2e%2e%2fdata.bin", "/%252e%252e/data.bin", "/%C0%AE%C0%AE/data.bin", "/data.bin%00", "/a\\data.bin" })
    {
        helper().send (FrameBuilder (MessageType::resourceRequest).u64 (++id).str (path).finish());
        auto reply = helper().nextOf (MessageType::resourceReply);
        ASSERT_TRUE (reply.has_value());
        wire::FieldReader fields (reply->payload);
        EXPECT_EQ (fields.u64(), id);
        EXPECT_EQ (fields.u8(), 0) << path;
    }
    EXPECT_EQ (MessageThread::get().call ([&] { return asked.size(); }), 2);
}

TEST_F (PageHostWithFakeHelper, NavigationIsDecidedByTheHookOrOnlyTheRootWhileDetached)
{
    start (Options {});
    helper().nextOf (MessageType::createView);

    auto decide = [this] (std::uint64_t id, const char* url)
    {
        helper().send (FrameBuilder (MessageType::navigationRequest).u64 (id).u8 (wire::NavigationFlags::mainFrame).str (url).finish());
        auto reply = helper().nextOf (MessageType::navigationDecision);
        wire::FieldReader fields (reply->payload);
        EXPECT_EQ (fields.u64(), id);
        return fields.u8() != 0;
    };

    EXPECT_TRUE (decide (1, "https://allowed.example/x"));
    EXPECT_FALSE (decide (2, "https://blocked.example/x"));

    // Popups: the hook first, then (only when allowed) the new-window hook; never a reply.
    const auto popup = static_cast<std::uint8_t> (wire::NavigationFlags::newWindow | wire::NavigationFlags::mainFrame);
    helper().send (FrameBuilder (MessageType::navigationRequest).u64 (0).u8 (popup).str ("https://blocked.example/pop").finish());
    helper().send (FrameBuilder (MessageType::navigationRequest).u64 (0).u8 (popup).str ("https://allowed.example/pop").finish());
    EXPECT_TRUE (MessageThread::get().waitUntil ([this] { return client.aboutToLoad.size() == 4; }));
    EXPECT_EQ (MessageThread::get().call ([this] { return client.newWindows.joinIntoString (" "); }), "https://allowed.example/pop");

    MessageThread::get().call ([this] { host->detach (&client); });
    EXPECT_TRUE (decide (3, "juce://juce.backend/index.html"));
    EXPECT_FALSE (decide (4, "https://allowed.example/x"));
}

TEST_F (PageHostWithFakeHelper, TheHookLearnsTheKindOfEachNavigation)
{
    start (Options {});
    helper().nextOf (MessageType::createView);

    namespace Flags = wire::NavigationFlags;
    struct Case
    {
        const char* what;
        std::uint8_t flags;
        bool mainFrame, newWindow, redirect, userLinkActivation, userInitiatedMainFrameLink;
    };
    const Case cases[] = {
        { "script or first load", Flags::mainFrame, true, false, false, false, false },
        { "link the user clicked", Flags::mainFrame | Flags::userLinkActivation, true, false, false, true, true },
        { "link clicked in a sub-frame", Flags::userLinkActivation, false, false, false, true, false },
        { "sub-frame load", 0, false, false, false, false, false },
        { "redirect", Flags::mainFrame | Flags::redirect, true, false, true, false, false },
        { "redirect after a click", Flags::mainFrame | Flags::redirect | Flags::userLinkActivation, true, false, true, true, false },
        { "target=_blank link", Flags::mainFrame | Flags::newWindow | Flags::userLinkActivation, true, true, false, true, true },
        { "window.open in a click handler", Flags::mainFrame | Flags::newWindow, true, true, false, false, false },
    };

    std::uint64_t id = 1;
    for (const auto& c : cases)
    {
        helper().send (FrameBuilder (MessageType::navigationRequest).u64 ((c.flags & Flags::newWindow) != 0 ? 0 : id++)
                           .u8 (c.flags).str ("https://allowed.example/x").finish());
        ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return client.navigations.size() == static_cast<std::size_t> (&c - cases + 1); })) << c.what;
        const auto seen = MessageThread::get().call ([this] { return client.navigations.back(); });
        EXPECT_EQ (seen.mainFrame, c.mainFrame) << c.what;
        EXPECT_EQ (seen.newWindow, c.newWindow) << c.what;
        EXPECT_EQ (seen.redirect, c.redirect) << c.what;
        EXPECT_EQ (seen.userLinkActivation, c.userLinkActivation) << c.what;
        EXPECT_EQ (seen.isUserInitiatedMainFrameLink(), c.userInitiatedMainFrameLink) << c.what;
    }
}

TEST_F (PageHostWithFakeHelper, AnEndedHelperIsReplacedAndItsPageReloadedWhileOldAnswersAreDropped)
{
    start (integrated());
    helper().nextOf (MessageType::createView);
    MessageThread::get().call ([this] { host->goToURL ("juce://juce.backend/master", {}); });
    helper().nextOf (MessageType::loadUrl);

    helper().postFromPage (1, R"({"eventId":"__juce__invoke","payload":{"name":"keep","params":[],"resultId":1}})");
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return kept != nullptr; }));

    auto scriptFailed = std::make_shared<std::atomic<bool>> (false);
    MessageThread::get().call ([this, scriptFailed]
    {
        host->evaluateJavascript ("1", [scriptFailed] (WebBrowserComponent::EvaluationResult r) { *scriptFailed = r.getError() != nullptr; });
    });
    helper().nextOf (MessageType::evaluateScript);
    helper().close();

    EXPECT_TRUE (MessageThread::get().waitUntil ([this] { return client.lost == 1; }));
    EXPECT_TRUE (scriptFailed->load());
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return helperCount() == 2; }));
    EXPECT_TRUE (helper (1).nextOf (MessageType::createView).has_value());
    auto reload = helper (1).nextOf (MessageType::loadUrl);
    ASSERT_TRUE (reload.has_value());
    EXPECT_EQ (wire::FieldReader (reload->payload).str(), "juce://juce.backend/master");

    // The call was made to the old helper's page: its answer goes nowhere.
    MessageThread::get().call ([this] { kept ("late"); });
    EXPECT_FALSE (helper (1).next (std::chrono::milliseconds (300)).has_value());
}

// Evaluates a script through the host; the error text, or "" for a result, once answered.
std::shared_ptr<std::optional<juce::String>> evaluateThrough (PageHost& host)
{
    auto answer = std::make_shared<std::optional<juce::String>>();
    MessageThread::get().call ([&host, answer]
    {
        host.evaluateJavascript ("1", [answer] (WebBrowserComponent::EvaluationResult r)
        {
            *answer = r.getError() != nullptr ? r.getError()->message : juce::String();
        });
    });
    return answer;
}

TEST_F (PageHostWithFakeHelper, AHelperThatKeepsEndingIsGivenUpOnAloudAndTriedAgainLater)
{
    start (integrated(), { 3, std::chrono::seconds (10), std::chrono::milliseconds (10) });
    helper().nextOf (MessageType::createView);
    MessageThread::get().call ([this] { host->goToURL ("juce://juce.backend/master", {}); });

    // Each new helper ends as soon as it is asked for its view; the fourth end is one too many.
    for (std::size_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return helperCount() > i; }));
        helper (i).nextOf (MessageType::createView);
        helper (i).close();
    }
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return client.gaveUp == 1; }));
    EXPECT_EQ (helperCount(), 4u);

    auto answer = evaluateThrough (*host);
    ASSERT_TRUE (MessageThread::get().waitUntil ([answer] { return answer->has_value(); }));
    EXPECT_EQ (answer->value(), "The web view is not running");

    // Once the window has passed, a new helper loads the page again.
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return helperCount() == 5; }));
    EXPECT_TRUE (helper (4).nextOf (MessageType::createView).has_value());
    auto reload = helper (4).nextOf (MessageType::loadUrl);
    ASSERT_TRUE (reload.has_value());
    EXPECT_EQ (wire::FieldReader (reload->payload).str(), "juce://juce.backend/master");
    EXPECT_EQ (MessageThread::get().call ([this] { return client.gaveUp; }), 1);
}

TEST_F (PageHostWithFakeHelper, ScriptsAreAnsweredWhileTheHelperRestartsAndATakeOverRevivesAGivenUpPage)
{
    // Restarting (after a minute): an evaluation is answered with an error, not kept; the page
    // comes back by itself, so a component taking it over shows it.
    start (integrated(), { 1, std::chrono::seconds (60), std::chrono::seconds (60) });
    helper().nextOf (MessageType::createView);
    MessageThread::get().call ([this] { host->goToURL ("juce://juce.backend/master", {}); });
    helper().close();
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return client.lost == 1; }));
    auto answer = evaluateThrough (*host);
    ASSERT_TRUE (MessageThread::get().waitUntil ([answer] { return answer->has_value(); }));
    EXPECT_EQ (answer->value(), "The web view is not running");
    EXPECT_TRUE (MessageThread::get().call ([this] { return host->takeOver(); }));
    EXPECT_EQ (helperCount(), 1u);

    // Given up at the first end: a component that takes the page over starts it anew, and
    // loads its page itself.
    MessageThread::get().call ([this] { host.reset(); });
    start (integrated(), { 0, std::chrono::seconds (60), std::chrono::milliseconds (10) });
    helper (1).nextOf (MessageType::createView);
    MessageThread::get().call ([this] { host->goToURL ("juce://juce.backend/master", {}); });
    helper (1).close();
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return client.gaveUp == 1; }));
    answer = evaluateThrough (*host);
    ASSERT_TRUE (MessageThread::get().waitUntil ([answer] { return answer->has_value(); }));
    EXPECT_EQ (answer->value(), "The web view is not running");

    EXPECT_FALSE (MessageThread::get().call ([this] { return host->takeOver(); }));
    ASSERT_EQ (helperCount(), 3u);
    EXPECT_TRUE (helper (2).nextOf (MessageType::createView).has_value());
    EXPECT_FALSE (helper (2).next (std::chrono::milliseconds (300)).has_value()); // no load of its own
    EXPECT_FALSE (MessageThread::get().call ([this] { return host->hasGivenUp(); }));
}

TEST_F (PageHostWithFakeHelper, EventsCarryValidJsonWhateverTheValue)
{
    start (integrated());
    helper().nextOf (MessageType::createView);

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("missing", juce::var::undefined());
    payload->setProperty ("ratio", std::numeric_limits<double>::quiet_NaN());
    payload->setProperty ("list", juce::Array<juce::var> { juce::var::undefined() });
    MessageThread::get().call ([this, payload] { host->emitEvent ("masterState", juce::var (payload)); });

    auto delivery = nextDelivery();
    ASSERT_TRUE (delivery.has_value());
    EXPECT_EQ (delivery->generation, 0u);
    EXPECT_EQ (delivery->eventId, "masterState");
    EXPECT_EQ (delivery->payload, R"({"ratio":null,"list":[null]})");
}
} // namespace
} // namespace quorvane::platform::detail
