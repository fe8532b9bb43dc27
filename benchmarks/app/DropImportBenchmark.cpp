// A 100 MiB drop imported through the bridge of Quorvane Master's real page, next to what the
// same bytes cost without the page in the same run:
//   - page import: MasterNative.ensureImported (file) in the shipped page and native functions:
//     4 MiB slices read as data URLs, sent as Base64 through master_importChunk, decoded and
//     written by the import store;
//   - page Base64 reading alone: the same slices read as data URLs, nothing sent;
//   - bare transfer: the same Base64 slices, made beforehand, sent one after the other to a
//     native function that only answers (WebKit's message path and the web view layer's hop);
//   - native import: the import store given the same file's slices as Base64 from native code.
//
//   scripts/with-display build/benchmarks/app/drop_import_benchmark [megabytes]
//
// The application's folders (its import cache, web storage, log) go to a temporary folder.

#include "app/MasterComponent.h"
#include "benchmarks/support/PageBench.h"
#include "shared/ImportStore.h"

#include <cstdio>
#include <thread>

namespace
{
using quorvane::platform::WebBrowserComponent;
using namespace quorvane::bench;
using Clock = std::chrono::steady_clock;

constexpr std::size_t sliceBytes = 4 * 1024 * 1024;

// The dropped file's bytes, the same in both pages: a cheap pseudo-random pattern.
constexpr const char* makeFileScript = R"js(
window.__benchFile = function (bytes) {
  const data = new Uint8Array(bytes);
  const words = new Uint32Array(data.buffer, 0, bytes >>> 2);
  let x = 2463534242;
  for (let i = 0; i < words.length; ++i) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[i] = x >>> 0; }
  return new File([data], "Drop Bench.wav", { type: "audio/wav" });
};
)js";

constexpr const char* barePage = R"html(<!doctype html><html><head><meta charset="utf-8"><script>
'use strict';
const backend = window.__JUCE__.backend;
const pending = new Map();
let nextId = 1;
backend.addEventListener('__juce__complete', m => { const r = pending.get(m.promiseId); pending.delete(m.promiseId); if (r) r(m.result); });
function call(name, ...params) {
  return new Promise(resolve => { const id = nextId++; pending.set(id, resolve); backend.emitEvent('__juce__invoke', { name, params, resultId: id }); });
}
function readSlice(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => { const text = String(reader.result); const comma = text.indexOf(','); resolve(comma < 0 ? '' : text.slice(comma + 1)); };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}
window.runBare = async (bytes, slice) => {
  const file = window.__benchFile(bytes);
  const readStart = performance.now();
  const texts = [];
  for (let at = 0; at < file.size; at += slice) texts.push(await readSlice(file.slice(at, Math.min(file.size, at + slice))));
  const readMs = performance.now() - readStart;
  await call('sink', 'warm-up', texts[0]);
  const sendStart = performance.now();
  for (const text of texts) await call('sink', 'bench', text);
  window.__benchResult = { readMs, sendMs: performance.now() - sendStart, slices: texts.length };
};
</script></head><body style="background:#050508">bench</body></html>)html";

// Evaluates `script` in the browser until it answers a non-empty string, or gives up.
juce::String pollPage (WebBrowserComponent& browser, const juce::String& script, std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    while (Clock::now() < until)
    {
        auto answer = std::make_shared<std::promise<juce::String>>();
        auto future = answer->get_future();
        onMessageThread ([&]
        {
            browser.evaluateJavascript (script, [answer] (WebBrowserComponent::EvaluationResult result)
            {
                answer->set_value (result.getResult() != nullptr && result.getResult()->isString() ? result.getResult()->toString() : juce::String());
            });
            return 0;
        });
        if (future.wait_for (std::chrono::seconds (30)) == std::future_status::ready)
            if (auto text = future.get(); text.isNotEmpty())
                return text;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return {};
}

void evaluate (WebBrowserComponent& browser, const juce::String& script)
{
    onMessageThread ([&] { browser.evaluateJavascript (script); return 0; });
}

double mibPerSecond (std::size_t bytes, double ms)
{
    return (double) bytes / (1024.0 * 1024.0) / (ms / 1000.0);
}

void line (const char* what, std::size_t bytes, double ms)
{
    std::printf ("  %-46s %8.0f ms  %7.1f MiB/s\n", what, ms, mibPerSecond (bytes, ms));
}

// The import store importing the file's slices as Base64 from native code (encoded beforehand,
// as the page does before sending).
double nativeImportMs (const juce::File& file, const juce::File& cache)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    juce::StringArray slices;
    for (std::size_t at = 0; at < data.getSize(); at += sliceBytes)
        slices.add (juce::Base64::toBase64 (data.begin() + at, juce::jmin (sliceBytes, data.getSize() - at)));

    quorvane::ImportStore store (cache);
    const auto start = Clock::now();
    const auto id = store.beginImport ("Drop Bench.wav", (juce::int64) data.getSize(), "audio/wav");
    for (const auto& slice : slices)
        if (! store.appendChunk (id, slice))
            return -1;
    juce::String error;
    if (! store.finishImport (id, error))
        return -1;
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

int runBenchmark (std::size_t bytes, const juce::File& work)
{
    // The real application's page, native functions and import store.
    auto* window = onMessageThread ([]
    {
        auto* w = new juce::DocumentWindow ("Quorvane Master", juce::Colours::black, 0);
        w->setContentOwned (new quorvane::master::MasterComponent(), true);
        w->setVisible (true);
        return w;
    });
    auto& master = dynamic_cast<quorvane::master::MasterComponent*> (window->getContentComponent())->getBrowser();

    int result = 1;
    const auto ready = pollPage (master, "window.MasterNative && document.body && document.body.getAttribute('data-ready') === 'true' ? 'yes' : ''",
                                 std::chrono::seconds (120));
    if (ready.isEmpty())
    {
        std::printf ("the application's page did not become ready\n");
    }
    else
    {
        evaluate (master, juce::String (makeFileScript) + R"js(
            (function () {
              const file = window.__benchFile()js" + juce::String ((juce::int64) bytes) + R"js();
              const start = performance.now();
              MasterNative.ensureImported(file).then(
                id => { window.__benchResult = { id, ms: performance.now() - start }; },
                error => { window.__benchResult = { error: String(error && error.message || error) }; });
            })();)js");
        const auto answer = juce::JSON::parse (pollPage (master, "window.__benchResult ? JSON.stringify(window.__benchResult) : ''", std::chrono::seconds (300)));
        const auto id = answer["id"].toString();
        const double pageMs = (double) answer["ms"];

        const auto entry = dynamic_cast<quorvane::master::MasterComponent*> (window->getContentComponent())->getImportStore().get (id);
        if (id.isEmpty() || ! entry || ! entry->complete)
        {
            std::printf ("the page's import failed: %s\n", answer["error"].toString().toRawUTF8());
        }
        else
        {
            // The bare transfer of the same bytes, in a page of its own.
            auto options = WebBrowserComponent::Options {}
                .withNativeIntegrationEnabled()
                .withKeepPageLoadedWhenBrowserIsHidden()
                .withResourceProvider ([] (const juce::String&) -> std::optional<WebBrowserComponent::Resource>
                {
                    const auto page = juce::String (barePage).replace ("<script>", juce::String ("<script>") + makeFileScript);
                    return textResource (page.toStdString(), "text/html");
                })
                .withNativeFunction ("sink", [] (const juce::Array<juce::var>&, WebBrowserComponent::NativeFunctionCompletion done)
                {
                    auto* reply = new juce::DynamicObject();
                    reply->setProperty ("ok", true);
                    done (juce::var (reply));
                });
            auto* bareWindow = openPageWindow (options, "bare", 400, 300);
            auto& bare = browserIn (bareWindow);
            pollPage (bare, "window.runBare ? 'yes' : ''", std::chrono::seconds (60));
            evaluate (bare, "runBare(" + juce::String ((juce::int64) bytes) + "," + juce::String ((juce::int64) sliceBytes) + ")");
            const auto bareAnswer = juce::JSON::parse (pollPage (bare, "window.__benchResult ? JSON.stringify(window.__benchResult) : ''", std::chrono::seconds (300)));

            const double nativeMs = nativeImportMs (juce::File (entry->path), work.getChildFile ("native-cache"));

            std::printf ("%.1f MiB dropped, %d slices of 4 MiB as Base64\n", (double) bytes / (1024.0 * 1024.0), (int) bareAnswer["slices"]);
            line ("page import (MasterNative.ensureImported)", bytes, pageMs);
            line ("page Base64 reading alone (readAsDataURL)", bytes, (double) bareAnswer["readMs"]);
            line ("bare transfer of the Base64 slices", bytes, (double) bareAnswer["sendMs"]);
            line ("native import store, Base64 slices", bytes, nativeMs);
            std::printf ("goal: page import under 2000 ms for 100 MiB: %s\n", pageMs < 2000.0 * (double) bytes / (100.0 * 1024 * 1024) ? "met" : "NOT met");
            result = 0;
            closePageWindow (bareWindow);
        }
    }

    closePageWindow (window);
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    const int megabytes = argc > 1 ? juce::jlimit (1, 100, std::atoi (argv[1])) : 100;
    const auto bytes = (std::size_t) megabytes * 1024 * 1024;

    const auto work = juce::File::createTempFile ("quorvane-drop-bench");
    work.createDirectory();
    ::setenv ("XDG_CACHE_HOME", work.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_STATE_HOME", work.getChildFile ("state").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", work.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", work.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("QUORVANE_MASTER_LOG", work.getChildFile ("master.log").getFullPathName().toRawUTF8(), 1);

    const int result = runWithMessageLoop ([&] { return runBenchmark (bytes, work); });
    work.deleteRecursively();
    return result;
}
