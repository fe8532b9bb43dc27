// The page controller: how an address becomes a route (also on the deliverables' custom scheme),
// then in headless Chromium on the real pages against the local stand-in: file intake, the newest
// load or a clear winning over an older load, links, history and route events (also when the web
// view refuses history entries), the assistant tools, and both pages' analysis and mastering
// journeys with keyboard seeking, a scrub to the end while playing, the transport laid over the
// waveform on results, A/B switching and checkout, as Chromium and as the WebKit view.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { loadScripts, plain } = require("./support/load-modules");
const { launchBrowser, PROFILES } = require("./support/browser");
const { startStandin } = require("./support/standin");
const { openJourneyPage } = require("./support/journey-page");

describe("routes", () => {
  const { QuorvaneRoutes: routes } = loadScripts(["site/app/routes.js"]);
  const cases = [
    ["juce://juce.backend/analyze", "/master?step=settings", { key: "master", path: "/master?step=settings", search: "?step=settings", hash: "" }],
    ["juce://juce.backend/master", "juce://juce.backend/analyze/", { key: "analyze", path: "/analyze/", search: "", hash: "" }],
    ["juce://juce.backend/", "pricing", { key: "pricing", path: "/pricing", search: "", hash: "" }],
    ["juce://juce.backend/master", "/", { key: "home", path: "/", search: "", hash: "" }],
    ["juce://juce.backend/master", "/terms#top", { key: "terms", path: "/terms", search: "", hash: "#top" }],
    ["juce://juce.backend/master", "juce://elsewhere/master", null],
    ["juce://juce.backend/master", "https://juce.backend/master", null],
    ["http://127.0.0.1:8080/analyze", "http://127.0.0.1:8081/master", null],
    ["http://127.0.0.1:8080/analyze", "/checkout", null],
    ["http://127.0.0.1:8080/analyze", "/Master", null],
    ["http://127.0.0.1:8080/analyze", "http://[::1", null]
  ];
  for (const [base, address, expected] of cases) {
    test(`${address} from ${base}`, () => assert.deepEqual(plain(routes.resolve(address, base)), expected));
  }
  test("titles of the studio routes", () => {
    assert.deepEqual(["analyze", "master", "home"].map(routes.titleOf), ["Quorvane | Analyze your mix", "Quorvane | Master your track", ""]);
  });
});

let browser;
let standin;

before(async () => {
  standin = await startStandin();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (standin) await standin.close();
});

// The controller on each deliverable's page without that deliverable's own layer (bridge, service
// client, interface), which needs its native host and has tests of its own.
async function open(options) {
  await standin.request("POST", "/__test/reset");
  return openJourneyPage(browser, standin, { layers: false, ...options });
}

const waitStep = (page, name, timeout = 120000) =>
  page.waitForFunction((s) => document.body.getAttribute("data-step") === s, name, { timeout });
const read = (page) => page.evaluate(() => ({
  reports: window.__test.reports.slice(),
  file: window.QuorvaneSession.file ? window.QuorvaneSession.file.name : null,
  revision: window.QuorvaneSession.revision,
  original: window.QuorvaneAudio.getState().sources.original.name,
  originalName: document.getElementById("original-name").textContent,
  trackName: document.getElementById("track-name").textContent
}));

describe("file intake", () => {
  let view;
  before(async () => { view = await open({ deliverable: "plugin", page: "analyze" }); });
  after(async () => { await view?.close(); });

  // [name, bytes, type, what happens]: accepted files start reading at once; a refused one reports,
  // naming the file.
  const MIB100 = 104857600;
  const REJECT = "Please choose an audio file (WAV, MP3, FLAC, AIFF, M4A, or similar) from Files or your export folder.";
  const cases = [
    ["exactly.wav", MIB100, "audio/wav", "reading"],
    ["over.wav", MIB100 + 1, "audio/wav", "Choose an audio file up to 100 MiB."],
    ["mix.WAV", 4096, "", "reading"],
    ["notes.txt", 64, "text/plain", REJECT],
    // What the application cannot master is refused, whatever type the browser gives it.
    ["voice.OPUS", 4096, "", "This build cannot play Opus files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file."],
    ["track.bin", 64, "AUDIO/X-CUSTOM", REJECT]
  ];
  for (const [name, bytes, type, expected] of cases) {
    test(`${name} (${bytes} bytes, type "${type}"): ${expected === "reading" ? "accepted" : "refused"}`, async () => {
      const outcome = await view.page.evaluate(async ([name, bytes, type]) => {
        const before = window.__test.reports.length;
        window.__test.drop(new File([new Uint8Array(bytes)], name, { type }));
        const reading = document.getElementById("original-name").textContent;
        await window.__test.settled();
        const reports = window.__test.reports.slice(before);
        return { reading, reports };
      }, [name, bytes, type]);
      if (expected === "reading") {
        assert.equal(outcome.reading, "Reading your file\u2026");
        assert.ok(!outcome.reports.includes(REJECT) && !outcome.reports.includes("Choose an audio file up to 100 MiB."), outcome.reports.join());
      } else {
        assert.notEqual(outcome.reading, "Reading your file\u2026");
        assert.deepEqual(outcome.reports, [`\u201c${name}\u201d: ${expected}`]);
      }
    });
  }

  test("the transport writes a track's length as the page does everywhere: a decode a few samples short of 8 s is 0:08", async () => {
    const time = await view.page.evaluate(async () => {
      window.__test.drop(window.__test.wav(7.98, "short.wav"));
      await window.__test.settled();
      return document.getElementById("time").textContent;
    });
    assert.equal(time, "0:00 / 0:08");
  });

  test("a second drop while the first decodes: only the second becomes the original, without a word", async () => {
    const { page } = view;
    await page.evaluate(async () => {
      window.__test.reports.length = 0;
      window.__test.drop(window.__test.wav(40, "first.wav"));
      await new Promise((r) => setTimeout(r, 30));
      window.__test.drop(window.__test.wav(3, "second.wav"));
      await window.__test.settled();
      await new Promise((r) => setTimeout(r, 1500));
    });
    const state = await read(page);
    assert.deepEqual([state.file, state.original, state.originalName, state.trackName, state.reports], ["second.wav", "second.wav", "second.wav", "second.wav", []]);
  });

  test("removing the track while a load runs ends the load silently and resets the session", async () => {
    const { page } = view;
    const revision = (await read(page)).revision;
    await page.evaluate(async () => {
      window.__test.drop(window.__test.wav(40, "long.wav"));
      document.getElementById("original-clear").click();
      await window.__test.settled();
      await new Promise((r) => setTimeout(r, 2500));
    });
    const state = await read(page);
    assert.deepEqual([state.file, state.original, state.originalName, state.reports], [null, "", "No file loaded", []]);
    assert.ok(state.revision > revision);
    assert.equal(await page.evaluate(() => window.__test.journey.getState().step), "upload");
  });
});

describe("routing", () => {
  test("links, history and route events; a refused history entry still renders the route; the assistant tools", async () => {
    const view = await open({ deliverable: "plugin", page: "analyze" });
    const { page } = view;
    try {
      assert.deepEqual(await page.evaluate(() => window.__test.routes), [{ page: "analyze", path: "/analyze" }]);
      // A link to a known key routes in the page; one with a target, a fragment or an unknown key does not.
      const links = await page.evaluate(async () => {
        const t = window.__test;
        // A window listener runs after the controller's document listener: it reads whether the
        // click was taken, then keeps the browser from following the link itself.
        const click = (href, attrs = {}) => {
          const a = document.createElement("a");
          a.href = href;
          for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
          document.body.appendChild(a);
          let prevented = null;
          window.addEventListener("click", (e) => { prevented = e.defaultPrevented; e.preventDefault(); }, { once: true });
          a.click();
          a.remove();
          return prevented;
        };
        const out = [];
        out.push(click("/master?from=link"));
        await new Promise((r) => setTimeout(r, 50));
        while (t.routes.length < 2) await new Promise((r) => setTimeout(r, 20));
        out.push(click("/analyze", { target: "_blank" }), click("/analyze#here"), click("/checkout"));
        return { prevented: out, path: location.pathname + location.search, page: document.body.dataset.page, title: document.title };
      });
      assert.deepEqual(links, { prevented: [true, false, false, false], path: "/master?from=link", page: "master", title: "Quorvane | Master your track" });

      // History back re-renders the earlier route without pushing.
      await page.evaluate(() => history.back());
      await page.waitForFunction(() => window.__test.routes.length === 3);
      // The web view refuses history entries: routing renders all the same.
      const refused = await page.evaluate(async () => {
        history.pushState = () => { throw new DOMException("refused", "SecurityError"); };
        const state = await window.__test.tools.navigate_quorvane.tool.execute({ page: "master" });
        return { state: { page: state.page, step: state.journey.step, scope: state.scope }, step: document.body.dataset.step, path: location.pathname };
      });
      assert.deepEqual(refused, {
        state: { page: "master", step: "upload", scope: "Quorvane mastering. Mastering, the price, checkout and delivery go through the Quorvane service only when the user starts them." },
        step: "upload",
        path: "/analyze"
      });
      assert.deepEqual(await page.evaluate(() => window.__test.routes), [
        { page: "analyze", path: "/analyze" }, { page: "master", path: "/master?from=link" },
        { page: "analyze", path: "/analyze" }, { page: "master", path: "/master" }]);

      const tools = await page.evaluate(async () => {
        const { get_quorvane_state: get, navigate_quorvane: go } = window.__test.tools;
        const fail = async (fn) => { try { await fn(); return "no error"; } catch (error) { return error.message; } };
        return {
          signal: get.options.signal instanceof AbortSignal && !get.options.signal.aborted,
          readOnly: get.tool.annotations.readOnlyHint,
          descriptions: [get.tool.description, go.tool.description],
          errors: [await fail(() => get.tool.execute({ page: "x" })), await fail(() => go.tool.execute({ page: "checkout" })),
            await fail(() => go.tool.execute({}))],
          keys: Object.keys(get.tool.execute({})).sort()
        };
      });
      assert.deepEqual(tools.errors, ["No parameters expected.", "Choose a supported Quorvane page.", "Choose a supported Quorvane page."]);
      assert.equal(tools.signal, true);
      assert.equal(tools.readOnly, true);
      assert.ok(tools.descriptions.every((d) => !/design preview/i.test(d)), tools.descriptions.join(" | "));
      assert.deepEqual(tools.keys, ["animationPlaying", "audioPlaying", "currentTime", "duration", "frequencyLight", "journey", "masterLoaded",
        "mode", "originalLoaded", "page", "preview", "scope", "selected", "sourceTime"]);
      assert.deepEqual(view.problems, []);
    } finally {
      await view.close();
    }
  });
});

// Both pages, as Chromium and as the WebKit view: the analysis journey with keyboard seeking and
// a scrub to the end while playing, then the mastering journey with A/B and checkout.
for (const deliverable of ["app", "plugin"]) {
  for (const profile of PROFILES) {
    test(`${deliverable} page as ${profile.name}: analysis and mastering journeys`, async () => {
      // Each host serves its own page route; the app's page reaches the analysis by routing.
      const view = await open({ deliverable, page: deliverable === "app" ? "master" : "analyze", profile, minimumSeconds: 2 });
      const { page } = view;
      try {
        if (deliverable === "app") {
          assert.equal(await page.evaluate(async () => (await window.__test.tools.navigate_quorvane.tool.execute({ page: "analyze" })).page), "analyze");
        }
        assert.deepEqual(await page.evaluate(() => window.__test.routes.map((r) => r.page)), deliverable === "app" ? ["master", "analyze"] : ["analyze"]);
        const stage = () => page.evaluate(() => ({
          mode: document.body.dataset.mode,
          state: document.getElementById("brain-state").textContent,
          caption: document.getElementById("brain-caption").textContent,
          wave: document.getElementById("wave-mode").textContent,
          stageHidden: document.getElementById("track-stage").hidden,
          transportHidden: document.getElementById("transport").hidden,
          processingHidden: document.getElementById("processing-line").hidden,
          ready: document.body.dataset.ready
        }));
        assert.deepEqual(await stage(), { mode: "idle", state: "01 / STANDBY", caption: "Ready for your next track.", wave: "/ IDLE",
          stageHidden: true, transportHidden: true, processingHidden: true, ready: "true" });

        assert.equal(await page.evaluate(() => window.__test.load(window.__test.wav(8))), true);
        await page.click("#continue-flow");
        await waitStep(page, "results");
        const captions = (await page.evaluate(() => window.__test.captions)).map((c) => c.join(" | "));
        assert.deepEqual(captions.slice(-2), ["02 / ANALYZING | Every detail gets full attention. | / MASTERING",
          "03 / ORIGINAL | Your track\u2019s original expression. | / ORIGINAL"]);
        const results = await page.evaluate(() => {
          const transport = document.getElementById("transport");
          const style = getComputedStyle(transport);
          return {
            inside: transport.parentElement.classList.contains("wave-interaction"),
            position: style.position,
            pointer: style.pointerEvents,
            cursor: getComputedStyle(transport.parentElement).cursor,
            play: [document.getElementById("audio-play").disabled, document.getElementById("audio-play").getAttribute("aria-label")],
            track: [document.getElementById("track-name").textContent, document.getElementById("track").getAttribute("aria-label"),
              document.getElementById("track").dataset.waveSource],
            time: document.getElementById("time").textContent
          };
        });
        assert.deepEqual(results, { inside: true, position: "absolute", pointer: "none", cursor: "ew-resize",
          play: [false, "Play original"], track: ["mix.wav", "Real waveform of mix.wav", "original"], time: "0:00 / 0:08" });
        const shown = await stage();
        assert.deepEqual([shown.mode, shown.state, shown.caption, shown.wave, shown.transportHidden],
          ["original", "03 / ORIGINAL", "Your track\u2019s original expression.", "/ ORIGINAL", false]);

        // Keyboard seeking: 5 s steps clamped to the track, Home and End.
        await page.focus("#seek");
        const keys = [];
        for (const key of ["ArrowRight", "ArrowRight", "Home", "End", "ArrowLeft"]) {
          await page.keyboard.press(key);
          keys.push(await page.evaluate(() => [document.getElementById("seek").value, Math.round(window.QuorvaneAudio.getState().currentTime * 10) / 10]));
        }
        assert.deepEqual(keys, [["625", 5], ["1000", 8], ["0", 0], ["1000", 8], ["375", 3]]);

        // A scrub to the very end while playing holds 0.05 s before the end; releasing there seeks to the end.
        await page.click("#audio-play");
        await page.waitForFunction(() => window.QuorvaneAudio.getState().playing);
        const box = await page.locator("#track").boundingBox();
        const y = box.y + box.height * 0.3;
        await page.mouse.move(box.x + box.width * 0.5, y);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width + 40, y, { steps: 4 });
        await page.waitForTimeout(600);
        const held = await page.evaluate(() => ({ scrubbing: document.querySelector(".wave-interaction").dataset.scrubbing,
          time: window.QuorvaneAudio.getState().currentTime }));
        assert.equal(held.scrubbing, "true");
        assert.ok(held.time <= 7.95 + 1e-6, `held at ${held.time}`);
        await page.mouse.up();
        const released = await page.evaluate(() => ({ scrubbing: document.querySelector(".wave-interaction").dataset.scrubbing ?? null,
          time: window.QuorvaneAudio.getState().currentTime }));
        assert.equal(released.scrubbing, null);
        assert.ok(released.time > 7.95, `released at ${released.time}`);

        // The mastering journey on the same file.
        const routed = await page.evaluate(async () => {
          const state = await window.__test.tools.navigate_quorvane.tool.execute({ page: "master" });
          return { page: state.page, step: state.journey.step, file: window.QuorvaneSession.file.name, title: document.title };
        });
        assert.deepEqual(routed, { page: "master", step: "upload", file: "mix.wav", title: "Quorvane | Master your track" });
        await page.click("#continue-flow");
        await waitStep(page, "settings");
        await page.check("input[name=master-style][value=Punchy]");
        await page.click("#start-mastering");
        await waitStep(page, "results");
        assert.ok((await page.evaluate(() => window.__test.captions)).some((c) => c[0] === "02 / MASTERING"));
        const master = await stage();
        assert.deepEqual([master.mode, master.state, master.caption, master.wave], ["master", "04 / MASTER", "Depth. Presence. Your music, fully alive.", "/ MASTER"]);
        // The service previews the client's window of an 8-second mix: its last second. The clip
        // may end on its own between two steps, so playback is read together with the label.
        // A press shows as pressed in a painted frame before the player touches an audio element
        // (its pause, seek and start can hold the page).
        if (await page.evaluate(() => window.QuorvaneAudio.getState().playing)) await page.click("#audio-play");
        await page.waitForFunction(() => document.body.dataset.playing === "false");
        await page.evaluate(() => {
          const order = window.__pressOrder = [];
          const proto = HTMLMediaElement.prototype;
          for (const name of ["play", "pause", "load"]) {
            const own = proto[name];
            proto[name] = function (...args) {
              order.push("audio");
              return own.apply(this, args);
            };
          }
          const time = Object.getOwnPropertyDescriptor(proto, "currentTime");
          Object.defineProperty(proto, "currentTime", { configurable: true, get: time.get,
            set(value) { order.push("audio"); time.set.call(this, value); } });
          (function frame() {
            if (document.getElementById("compare-original").getAttribute("aria-pressed") === "true") order.push("pressed in a frame");
            else requestAnimationFrame(frame);
          })();
        });
        await page.click("#compare-original");
        await page.waitForFunction(() => document.body.dataset.mode === "original");
        assert.equal(await page.evaluate(() => window.__pressOrder[0]), "pressed in a frame");
        await page.click("#compare-master");
        await page.waitForFunction(() => document.body.dataset.mode === "master" && document.body.dataset.source === "master");
        const switched = await page.evaluate(() => ({ playing: document.body.dataset.playing,
          label: document.getElementById("audio-play").getAttribute("aria-label") }));
        assert.equal(switched.label, switched.playing === "true" ? "Pause playback" : "Play master");
        if (switched.playing === "true") await page.click("#audio-play");
        await page.waitForFunction(() => document.body.dataset.playing === "false");

        await page.click("#checkout-open");
        await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$9.00");
        await page.click("#confirm-checkout");
        await page.waitForFunction(() => window.__test.checkoutOpened.length === 1);
        const sessionId = await page.evaluate(() => window.__test.checkoutOpened[0]);
        await standin.request("POST", `/checkout/${sessionId}/pay`, "email=listener%40example.com");
        await page.waitForFunction(() => window.__test.journey.getState().testPaid === true);
        assert.deepEqual(await page.evaluate(() => window.__test.reports), []);
        assert.deepEqual(view.problems, []);
      } finally {
        await view.close();
      }
    });
  }
}
