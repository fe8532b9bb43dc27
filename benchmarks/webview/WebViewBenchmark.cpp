// Round trips through the web view bridge (page -> native function -> completion -> page)
// next to the same payload echoed through a bare socket pair in the same run.
//
//   scripts/with-display build/benchmarks/webview/webview_benchmark
//
// Small call: {name, params: [small object], resultId}. Chunk: one 4 MiB Base64 text as the
// parameter (one slice of a chunked import). A round trip is the time between two
// consecutive calls arriving at native code while the page calls again as soon as the
// previous completion resolves.

#include "benchmarks/support/PageBench.h"
#include "platform/webview/protocol/Frame.h"

#include <algorithm>
#include <cstdio>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using quorvane::platform::WebBrowserComponent;
using namespace quorvane::bench;
using Clock = std::chrono::steady_clock;

constexpr int smallCalls = 400;
constexpr int chunkCalls = 25;
constexpr int warmUp = 5;
constexpr std::size_t chunkBytes = 4 * 1024 * 1024;

struct Stats
{
    double median, p95;
};

Stats statsOf (std::vector<double> ms)
{
    std::sort (ms.begin(), ms.end());
    const auto at = [&ms] (double q) { return ms[std::min (ms.size() - 1, static_cast<std::size_t> (q * static_cast<double> (ms.size())))]; };
    return { at (0.5), at (0.95) };
}

constexpr const char* benchPage = R"html(<!doctype html><html><head><meta charset="utf-8"><script>
'use strict';
const backend = window.__JUCE__.backend;
const pending = new Map();
let nextId = 1;
backend.addEventListener('__juce__complete', m => { const r = pending.get(m.promiseId); pending.delete(m.promiseId); if (r) r(m.result); });
function call(name, ...params) {
  return new Promise(resolve => { const id = nextId++; pending.set(id, resolve); backend.emitEvent('__juce__invoke', { name, params, resultId: id }); });
}
function base64Chunk(bytes) {
  const data = new Uint8Array(bytes);
  for (let i = 0; i < data.length; ++i) data[i] = (i * 31 + 7) & 255;
  let binary = '';
  for (let i = 0; i < data.length; i += 32768) binary += String.fromCharCode.apply(null, data.subarray(i, i + 32768));
  return btoa(binary);
}
window.runSmall = async n => { for (let i = 0; i < n; ++i) await call('bench', { i, kind: 'small', ok: true }); return true; };
window.runChunk = async (n, bytes) => { const chunk = base64Chunk(bytes); for (let i = 0; i < n; ++i) await call('chunk', 'import-id', chunk); return true; };
</script></head><body style="background:#123">bench</body></html>)html";

// Milliseconds between consecutive arrivals, after the warm-up.
std::vector<double> intervals (const std::vector<Clock::time_point>& arrivals)
{
    std::vector<double> ms;
    for (std::size_t i = warmUp + 1; i < arrivals.size(); ++i)
        ms.push_back (std::chrono::duration<double, std::milli> (arrivals[i] - arrivals[i - 1]).count());
    return ms;
}

// The same message texts through a bare socket pair and an echo thread.
std::vector<double> socketEcho (const std::string& message, int rounds)
{
    int fds[2];
    ::socketpair (AF_UNIX, SOCK_STREAM, 0, fds);
    const auto frame = quorvane::platform::wire::FrameBuilder (quorvane::platform::wire::MessageType::pageMessage).u64 (1).str (message).finish();

    auto readFrame = [] (int fd, std::string& into)
    {
        quorvane::platform::wire::FrameAssembler assembler;
        while (true)
        {
            auto span = assembler.nextSpan();
            const auto n = ::recv (fd, span.data, span.size, 0);
            if (n <= 0)
                return false;
            if (assembler.commit (static_cast<std::size_t> (n)) == quorvane::platform::wire::FrameAssembler::Progress::frameReady)
            {
                into = assembler.take().payload;
                return true;
            }
        }
    };
    auto writeAll = [] (int fd, const std::string& bytes)
    {
        for (std::size_t done = 0; done < bytes.size();)
        {
            const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t> (n);
        }
    };

    std::thread echo ([&]
    {
        std::string payload;
        while (readFrame (fds[1], payload))
            writeAll (fds[1], quorvane::platform::wire::FrameBuilder (quorvane::platform::wire::MessageType::deliverToPage).str (payload).finish());
    });

    std::vector<double> ms;
    std::string back;
    for (int i = 0; i < rounds + warmUp; ++i)
    {
        const auto start = Clock::now();
        writeAll (fds[0], frame);
        readFrame (fds[0], back);
        if (i >= warmUp)
            ms.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    ::shutdown (fds[0], SHUT_RDWR);
    echo.join();
    ::close (fds[0]);
    ::close (fds[1]);
    return ms;
}

void report (const char* what, const Stats& bridge, const Stats& echo, double goalMs)
{
    std::printf ("%-26s median %8.3f ms  p95 %8.3f ms | socketpair echo median %7.3f ms  p95 %7.3f ms | ratio %6.1fx | goal < %g ms: %s\n",
                 what, bridge.median, bridge.p95, echo.median, echo.p95, bridge.median / std::max (echo.median, 1e-6), goalMs,
                 bridge.median < goalMs ? "met" : "NOT met");
}

int runBenchmark()
{
    std::mutex mutex;
    std::vector<Clock::time_point> smallArrivals, chunkArrivals;
    std::size_t chunkLength = 0;

    auto options = WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([] (const juce::String&) -> std::optional<WebBrowserComponent::Resource>
        {
            const std::string page (benchPage);
            std::vector<std::byte> bytes (page.size());
            std::memcpy (bytes.data(), page.data(), page.size());
            return WebBrowserComponent::Resource { bytes, "text/html" };
        })
        .withNativeFunction ("bench", [&] (const juce::Array<juce::var>&, auto completion)
        {
            { std::lock_guard<std::mutex> lock (mutex); smallArrivals.push_back (Clock::now()); }
            completion (juce::var (true));
        })
        .withNativeFunction ("chunk", [&] (const juce::Array<juce::var>& params, auto completion)
        {
            { std::lock_guard<std::mutex> lock (mutex); chunkArrivals.push_back (Clock::now()); chunkLength = static_cast<std::size_t> (params[1].toString().length()); }
            auto* answer = new juce::DynamicObject();
            answer->setProperty ("ok", true);
            completion (juce::var (answer));
        });

    auto* window = openPageWindow (options, "bench", 400, 300);
    auto& browser = browserIn (window);

    waitUntilLoaded (browser, std::chrono::seconds (30));

    auto runAndWait = [&] (const juce::String& script, std::vector<Clock::time_point>& arrivals, std::size_t expected)
    {
        onMessageThread ([&] { browser.evaluateJavascript (script); });
        const auto until = Clock::now() + std::chrono::seconds (120);
        while (Clock::now() < until)
        {
            { std::lock_guard<std::mutex> lock (mutex); if (arrivals.size() >= expected) return true; }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    };

    // One extra call each: n round trips need n + 1 arrivals.
    if (! runAndWait ("runSmall(" + juce::String (smallCalls + warmUp + 1) + ")", smallArrivals, smallCalls + warmUp + 1)
        || ! runAndWait ("runChunk(" + juce::String (chunkCalls + warmUp + 1) + "," + juce::String ((int) chunkBytes) + ")", chunkArrivals, chunkCalls + warmUp + 1))
    {
        std::printf ("the page did not finish its calls\n");
        closePageWindow (window);
        return 1;
    }

    const auto smallMessage = std::string (R"({"eventId":"__juce__invoke","payload":{"name":"bench","params":[{"i":123,"kind":"small","ok":true}],"resultId":123}})");
    const auto chunkMessage = std::string (R"({"eventId":"__juce__invoke","payload":{"name":"chunk","params":["import-id",")")
                            + std::string (chunkLength, 'Q') + R"("],"resultId":7}})";

    std::printf ("web view bridge round trips (WebKitGTK helper process, %d small calls, %d chunk calls of %zu Base64 characters)\n",
                 smallCalls, chunkCalls, chunkLength);
    report ("small call", statsOf (intervals (smallArrivals)), statsOf (socketEcho (smallMessage, smallCalls)), 1.0);
    const auto chunk = statsOf (intervals (chunkArrivals));
    report ("4 MiB Base64 chunk", chunk, statsOf (socketEcho (chunkMessage, chunkCalls)), 20.0);
    std::printf ("100 MiB import through the bridge at this rate: about %.2f s\n", 25.0 * chunk.median / 1000.0);

    closePageWindow (window);
    return 0;
}
} // namespace

int main()
{
    return runWithMessageLoop (runBenchmark);
}
