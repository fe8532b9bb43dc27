#include "TestPage.h"

#include <cmath>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::test
{
namespace
{
std::vector<std::byte> bytesOf (const std::string& text)
{
    std::vector<std::byte> out (text.size());
    std::memcpy (out.data(), text.data(), text.size());
    return out;
}

// The page's test harness: calls, events and a log the test reads back.
constexpr const char* harnessScript = R"js(
'use strict';
window.marker = Math.random();
window.log = [];
window.staleSeen = false;
(function () {
  const backend = window.__JUCE__.backend;
  const pending = new Map();
  let nextId = 1;
  backend.addEventListener('__juce__complete', function (message) {
    const resolve = pending.get(message.promiseId);
    if (resolve === undefined) { window.staleSeen = true; return; }
    pending.delete(message.promiseId);
    resolve(message.result);
  });
  backend.addEventListener('testEvent', function (payload) { window.log.push(['event', payload]); });
  window.call = function (name) {
    const params = Array.prototype.slice.call(arguments, 1);
    return new Promise(function (resolve) {
      const id = nextId++;
      pending.set(id, resolve);
      backend.emitEvent('__juce__invoke', { name: name, params: params, resultId: id });
    });
  };
  window.pendingCount = function () { return pending.size; };
  // Keys the page was given, and what a renewal of the page asks of it.
  window.keysSeen = '';
  window.addEventListener('keydown', function (e) { if (e.key.length === 1) window.keysSeen += e.key; });
  window.call('ready').then(function (answer) { window.readyAnswer = answer; });
  window.restAsked = 0;
  window.restReady = function () { window.restAsked += 1; return window.readyAnswer === true && window.restAnswer !== false; };
})();
)js";

constexpr const char* indexPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>webview test</title>
<style>html,body{margin:0;height:100%;background:#1e8c5a;color:#ffffff;font:40px sans-serif}</style>
<script src="harness.js?v=1"></script></head>
<body><h1 id="heading">Quorvane web view</h1></body></html>
)html";

// Tries to open windows without a user gesture, as a hostile page would, then says so.
constexpr const char* popupsPage = R"html(<!doctype html><meta charset="utf-8"><script>
for (let i = 0; i < 50; ++i) window.open('https://example.invalid/blocked-popup-' + i);
setTimeout(function () { window.open('https://example.invalid/blocked-popup-timer'); parent.postMessage('popups tried', '*'); }, 1200);
</script>)html";

constexpr const char* workerScript = R"js(
fetch('data.txt').then(function (r) { return r.text(); }).then(function (t) { postMessage('worker:' + t); });
)js";
} // namespace

std::vector<std::byte> toneWav (double seconds)
{
    constexpr int rate = 44100;
    const auto frames = static_cast<std::uint32_t> (seconds * rate);
    juce::MemoryOutputStream out;
    auto u32 = [&out] (std::uint32_t v) { out.writeInt (static_cast<int> (v)); };
    auto u16 = [&out] (std::uint16_t v) { out.writeShort (static_cast<short> (v)); };
    out.write ("RIFF", 4); u32 (36 + frames * 2); out.write ("WAVE", 4);
    out.write ("fmt ", 4); u32 (16); u16 (1); u16 (1); u32 (rate); u32 (rate * 2); u16 (2); u16 (16);
    out.write ("data", 4); u32 (frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        u16 (static_cast<std::uint16_t> (static_cast<std::int16_t> (8000.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate))));
    std::vector<std::byte> bytes (out.getDataSize());
    std::memcpy (bytes.data(), out.getData(), bytes.size());
    return bytes;
}

std::map<std::string, WebBrowserComponent::Resource> testSite()
{
    std::map<std::string, WebBrowserComponent::Resource> site;
    site["index.html"] = { bytesOf (indexPage), "text/html" };
    site["harness.js"] = { bytesOf (harnessScript), "text/javascript" };
    site["worker.js"] = { bytesOf (workerScript), "text/javascript" };
    site["popups.html"] = { bytesOf (popupsPage), "text/html" };
    site["data.txt"] = { bytesOf ("hello from the scheme"), "text/plain" };
    site["tone.wav"] = { toneWav (0.6), "audio/wav" };

    std::vector<std::byte> binary (256);
    for (int i = 0; i < 256; ++i)
        binary[static_cast<std::size_t> (i)] = static_cast<std::byte> (i);
    site["binary.bin"] = { binary, "application/octet-stream" };
    site["import/abc"] = { bytesOf ("<!doctype html><script>window.parent.postMessage('ran','*')</script>"), "text/html" };
    return site;
}

namespace
{
juce::String describe (const WebBrowserComponent::Navigation& navigation)
{
    juce::StringArray words;
    words.add (navigation.mainFrame ? "main" : "sub");
    if (navigation.newWindow) words.add ("new-window");
    if (navigation.redirect) words.add ("redirect");
    if (navigation.userLinkActivation) words.add ("user");
    return words.joinIntoString (" ");
}
} // namespace

juce::String RecordingBrowser::kindOf (const juce::String& url) const
{
    const auto found = kinds.find (url);
    return found != kinds.end() ? found->second : juce::String();
}

bool RecordingBrowser::pageAboutToLoad (const juce::String& url, const Navigation& navigation)
{
    aboutToLoad.add (url);
    kinds[url] = describe (navigation);
    return url.startsWith (getResourceProviderRoot()) || url == "about:blank" || url.startsWith ("data:")
        || (allowedPrefix.isNotEmpty() && url.startsWith (allowedPrefix));
}

void RecordingBrowser::pageFinishedLoading (const juce::String& url) { finished.add (url); }
bool RecordingBrowser::pageLoadHadNetworkError (const juce::String& info) { networkErrors.add (info); return false; }
void RecordingBrowser::newWindowAttemptingToLoad (const juce::String& url, const Navigation&) { newWindows.add (url); }
void RecordingBrowser::webProcessEnded (bool stoppedResponding) { processEnds.add (stoppedResponding ? "stopped responding" : "crashed"); }
void RecordingBrowser::pageRenewed() { ++renewals; }

TestWindow::TestWindow (std::unique_ptr<RecordingBrowser> browser)
    : juce::DocumentWindow ("Quorvane web view test", juce::Colours::black, 0, false)
{
    setUsingNativeTitleBar (true);
    setContentOwned (browser.release(), false);
    setResizable (true, false);
    setBounds (40, 40, 800, 600);
    // Its window made once, at its size: a window resized just before it is shown can be given
    // its earlier size by a busy window manager.
    addToDesktop();
    setVisible (true);
}

TestWindow::~TestWindow()
{
    clearContentComponent();
}

RecordingBrowser& TestWindow::browser()
{
    return *dynamic_cast<RecordingBrowser*> (getContentComponent());
}

std::optional<juce::var> evaluate (WebBrowserComponent& browser, const juce::String& script)
{
    auto promise = std::make_shared<std::promise<std::optional<juce::var>>>();
    auto future = promise->get_future();
    MessageThread::get().call ([&browser, script, promise]
    {
        browser.evaluateJavascript (script, [promise] (WebBrowserComponent::EvaluationResult result)
        {
            promise->set_value (result.getResult() != nullptr ? std::optional<juce::var> (*result.getResult()) : std::nullopt);
        });
    });
    if (future.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

std::optional<juce::var> waitForValue (WebBrowserComponent& browser, const juce::String& script, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        auto value = evaluate (browser, script);
        if (value && ! value->isVoid() && ! (value->isBool() && ! static_cast<bool> (*value)))
            return value;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t size = sizeof (address);
    ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::listen (listenFd, 16);
    ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &size);
    port = ntohs (address.sin_port);
    thread = std::thread ([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stopping = true;
    thread.join();
    ::close (listenFd);
}

juce::String LoopbackHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

juce::StringArray LoopbackHttpServer::requestedPaths()
{
    std::lock_guard<std::mutex> lock (mutex);
    return paths;
}

void LoopbackHttpServer::serve()
{
    while (! stopping)
    {
        pollfd waitFor { listenFd, POLLIN, 0 };
        if (::poll (&waitFor, 1, 100) <= 0)
            continue;
        const int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        std::string request;
        char buffer[4096];
        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            pollfd readable { connection, POLLIN, 0 };
            if (::poll (&readable, 1, 2000) <= 0)
                break;
            const auto n = ::recv (connection, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            request.append (buffer, static_cast<std::size_t> (n));
        }

        const auto firstLine = juce::String (request.substr (0, request.find ("\r\n")));
        const auto path = firstLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (path.isEmpty())
        {
            // WebKit may open a connection ahead of time and close it unused.
            ::close (connection);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock (mutex);
            paths.add (path);
        }

        const std::string response = path == "/redirect"
            ? "HTTP/1.1 302 Found\r\nLocation: /master?checkout=success&session_id=cs_1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
            : "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 21\r\nConnection: close\r\n\r\n<p>loopback page</p>\n";
        ::send (connection, response.data(), response.size(), MSG_NOSIGNAL);
        ::close (connection);
    }
}
} // namespace quorvane::test
