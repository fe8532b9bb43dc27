// The plug-in page's service client (web/plugin/backend.js) under node: its analysis run against
// the local stand-in service (the service's wire contract), the answer's mapping, the error table
// and the beacons. The page's fetch is the platform's own; the native upload that the bridge
// script puts in its place adds the client header the service asks for, and so does this test.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadScripts, plain } = require("../support/load-modules");
const { startStandin } = require("../support/standin");
const { pcm16Wav } = require("../support/wav");

const WEBKIT_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// A WAV file of a 440 Hz tone: seconds long, 44.1 kHz, 16-bit stereo.
function toneWav(seconds = 2) {
  const rate = 44100;
  return pcm16Wav({
    frames: Math.round(seconds * rate), rate,
    sampleAt: (i, channel) => {
      const v = Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 12000);
      return channel === 0 ? v : Math.round(v * 0.6);
    }
  });
}

function memoryStorage() {
  const items = new Map();
  return {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    removeItem: (k) => items.delete(k)
  };
}

// The page with the vocabulary, the stand-in's address as start-up value and a fetch that
// records every request. fetchImpl answers a request ({url, init}) or passes it on.
function pageWith({ apiBase, fetchImpl, storage = true }) {
  const requests = [];
  const beacons = [];
  const fetchPage = async (url, init = {}) => {
    requests.push({ url: String(url), init });
    if (fetchImpl) {
      const answer = await fetchImpl(String(url), init);
      if (answer) return answer;
    }
    const headers = { ...(init.headers || {}), "X-Quorvane-Client": "plugin-spike/0.1" };
    return fetch(url, { ...init, headers });
  };
  const win = loadScripts(["site/base/config.js", "site/base/copy.js", "plugin/backend.js"], {
    globals: {
      __JUCE__: { initialisationData: { quorvaneApiBase: [apiBase] } },
      navigator: {
        userAgent: WEBKIT_UA,
        sendBeacon: (url, blob) => {
          beacons.push({ url, blob });
          return true;
        }
      },
      fetch: fetchPage,
      FormData,
      Blob,
      File,
      DOMException,
      Response,
      localStorage: storage ? memoryStorage() : { getItem() { throw new Error("blocked"); }, setItem() { throw new Error("blocked"); } },
      sessionStorage: memoryStorage(),
      location: { origin: "juce://juce.backend", pathname: "/analyze", search: "" },
      document: Object.assign(new EventTarget(), { referrer: "" })
    }
  });
  return { win, requests, beacons };
}

async function beaconBodies(beacons) {
  return Promise.all(beacons.map(async (b) => ({ url: b.url, body: JSON.parse(await b.blob.text()) })));
}

function run(win, file, extra = {}) {
  const progress = [];
  const promise = win.QuorvaneBackend.process({
    kind: "analyze",
    file,
    settings: {},
    signal: extra.signal,
    onProgress: (p) => progress.push(p.progress)
  });
  return { promise, progress };
}

const mix = () => new File([toneWav()], "My mix.wav", { type: "audio/wav", lastModified: 1700000000000 });

test("against the stand-in", async (t) => {
  const standin = await startStandin();
  t.after(() => standin.close());

  await t.test("an analysis uploads once, maps the answer and sends its beacons", async () => {
    const { win, requests, beacons } = pageWith({ apiBase: standin.base + "/" });
    const file = mix();
    const first = run(win, file);
    const result = plain(await first.promise);

    assert.deepEqual(first.progress, [0, 0.96, 1]);
    assert.equal(result.kind, "analyze");
    assert.equal(result.demo, false);
    assert.equal(result.name, "My mix.wav");
    assert.match(result.id, /^[0-9a-f-]{36}$/);
    assert.ok(!Number.isNaN(Date.parse(result.createdAt)));
    assert.equal(result.analysis.metrics.length, 8);
    const uploads = requests.filter((r) => r.url.endsWith("/upload"));
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].url, standin.base + "/upload");
    assert.equal(uploads[0].init.body.get("mode"), "mix");

    const journal = await standin.request("GET", "/__test/journal");
    const upload = journal.json.entries.filter((r) => r.path === "/upload").pop();
    assert.equal(upload.status, 200);
    assert.deepEqual(upload.files.map((f) => [f.field, f.fileName]), [["file", "My mix.wav"]]);

    // The same file object again in this page life: answered from memory.
    const second = run(win, file);
    const again = plain(await second.promise);
    assert.deepEqual(second.progress, [0, 1, 1]);
    assert.notEqual(again.id, result.id);
    assert.equal(requests.filter((r) => r.url.endsWith("/upload")).length, 1);

    const sent = await beaconBodies(beacons);
    const pipeline = sent.filter((b) => b.url === "/api/track/pipeline").map((b) => b.body);
    assert.deepEqual(pipeline.slice(0, 2).map((b) => b.eventType), ["upload", "analyze"]);
    assert.equal(pipeline[0].sessionId, pipeline[1].sessionId);
    assert.equal(pipeline[0].trackName, "My mix.wav");
    assert.equal(win.sessionStorage.getItem("quorvane:adapter-session:" + result.id) !== null, true);
  });

  await t.test("the service's failures become the texts the page shows", async () => {
    const cases = [
      { fault: { kind: "non-json" }, message: "Analysis returned no data" },
      { fault: { kind: "error", status: 413, error: "Upload too large: the limit is 100 MiB." }, message: "Upload too large: the limit is 100 MiB." },
      { fault: { kind: "error", status: 413, error: "Too big" }, message: "Analysis failed. Check your connection." },
      { fault: { kind: "error", status: 400, body: "no json here" }, message: "Upload failed" },
      { fault: { kind: "error", status: 500, body: "oops" }, message: "Analysis failed. Please try again." },
      { fault: { kind: "error", status: 503, error: "Analysis backend busy" }, message: "Analysis backend busy" },
      { fault: { kind: "drop" }, message: "Analysis failed. Check your connection." }
    ];
    for (const c of cases) {
      const { win } = pageWith({
        apiBase: standin.base,
        fetchImpl: (url, init) => fetch(url, { ...init, headers: { "X-Quorvane-Client": "plugin-spike/0.1", "X-Quorvane-Fault": JSON.stringify(c.fault) } })
      });
      await assert.rejects(run(win, mix()).promise, (error) => error.message === c.message, JSON.stringify(c.fault));
    }

    // A file the service cannot read: its own text, which names the upload.
    const { win } = pageWith({ apiBase: standin.base });
    const noise = new File([Buffer.from("not audio at all, just text")], "notes.wav", { type: "audio/wav" });
    await assert.rejects(run(win, noise).promise, { message: "Upload contains no readable audio." });
  });
});

test("answers the page maps without a service", async (t) => {
  const json = (body, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

  await t.test("measurements sent as null stay missing, never 0", async () => {
    const { win } = pageWith({
      apiBase: "https://api.example",
      fetchImpl: () => json({ file: "up_x", lufs: null, dynamicRange: 7, stereoWidth: 0.3, bassWeight: 0.4, brightness: 0.1, energy: null, mixQuality: null, score: null })
    });
    const result = plain(await run(win, mix()).promise);
    const byLabel = Object.fromEntries(result.analysis.metrics.map((m) => [m.label, m]));
    assert.equal(byLabel.Energy.value, "—");
    assert.ok(result.analysis.metrics.some((m) => m.value === "—" && /loud/i.test(m.label)), JSON.stringify(result.analysis.metrics));
    assert.notEqual(result.analysis.readiness, 0);
  });

  await t.test("a 200 answer that is no object, a missing file and a cancel", async () => {
    for (const body of ["[1,2]", "null", "42"]) {
      const { win } = pageWith({ apiBase: "https://api.example", fetchImpl: () => new Response(body, { status: 200 }) });
      await assert.rejects(run(win, mix()).promise, { message: "Analysis returned no data" }, body);
    }

    const { win } = pageWith({ apiBase: "https://api.example", fetchImpl: () => new Response("{}") });
    await assert.rejects(win.QuorvaneBackend.process({ kind: "analyze", file: null }), { message: win.QuorvaneCopy.STRINGS.rejectUpload });
    await assert.rejects(win.QuorvaneBackend.process({ kind: "other", file: mix() }), { message: "Analysis failed. Please try again." });

    const controller = new AbortController();
    const slow = pageWith({
      apiBase: "https://api.example",
      fetchImpl: (url, init) => new Promise((resolve, reject) => {
        init.signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      })
    });
    const pending = run(slow.win, mix(), { signal: controller.signal }).promise;
    controller.abort();
    await assert.rejects(pending, { name: "AbortError" });
  });

  await t.test("a native failure without an answer reads as the connection text", async () => {
    const { win } = pageWith({ apiBase: "https://api.example", fetchImpl: () => Promise.reject(new TypeError("Could not connect to the Quorvane server")) });
    await assert.rejects(run(win, mix()).promise, { message: "Analysis failed. Check your connection." });
    const other = pageWith({ apiBase: "https://api.example", fetchImpl: () => Promise.reject(new TypeError("Network error")) });
    await assert.rejects(run(other.win, mix()).promise, { message: "Analysis failed. Check your connection." });
  });

  await t.test("page views skip /admin and survive blocked storage", async () => {
    const { win, beacons } = pageWith({ apiBase: "https://api.example", storage: false });
    const route = (path) => win.document.dispatchEvent(Object.assign(new Event("quorvane:route"), { detail: { path } }));
    route("/analyze");
    route("/admin/users");
    route("/analyze?x=1");
    const sent = (await beaconBodies(beacons)).filter((b) => b.url === "/api/track/pageview").map((b) => b.body);
    assert.deepEqual(sent.map((b) => b.path + b.search), ["/analyze", "/analyze?x=1"]);
    assert.notEqual(sent[0].visitorId, sent[1].visitorId);
  });
});
