// Quorvane Master's interface layer on the application's real page in headless Chromium, against
// the fake native side: status pill, payment-waiting box, delivery and Saved badge, download
// answers, links, the native picker and the layout fit.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser, openPage } = require("./support/browser");
const { fakeJuce } = require("./support/fake-juce");
const { pcm16Wav } = require("./support/wav");

let browser;
test.before(async () => { browser = await launchBrowser(); });
test.after(async () => { await browser.close(); });

async function openApp(viewport) {
  const view = await openPage(browser, {
    deliverable: "app",
    viewport,
    setup: (server, context) => context.addInitScript(fakeJuce)
  });
  await view.page.waitForFunction(() => window.QuorvaneMasterApp && document.body.getAttribute("data-ready") === "true");
  await view.page.evaluate(() => window.MasterNative.ready);
  // Sends a snapshot and waits until the layer has seen it.
  await view.page.evaluate(() => {
    window.__snapshot = (s) => new Promise((resolve) => {
      const full = Object.assign({ error: "", notice: "", progress: 0, settings: {}, payment: {}, delivery: {} }, s);
      window.MasterNative.on("masterState", function seen() { setTimeout(resolve, 0); });
      window.__fake.emit("masterState", full);
    });
  });
  return view;
}

test("status pill follows the journey step and the native state", async () => {
  const view = await openApp();
  try {
    const rows = await view.page.evaluate(async () => {
      const read = () => [document.getElementById("qm-pill-text").textContent, document.getElementById("qm-pill").getAttribute("data-tone")];
      const cases = [
        ["upload", "empty", ["Standby", ""]],
        ["upload", "reading", ["Reading", "busy"]],
        ["settings", "loaded", ["Track ready", "ready"]],
        ["processing", "ready", ["Mastering", "busy"]],
        ["results", "ready", ["Master ready", "ready"]],
        ["results", "checkout", ["Checkout", "busy"]],
        ["results", "paid", ["Paid", "ok"]],
        ["results", "delivering", ["Downloading", "busy"]],
        ["results", "delivered", ["Saved", "ok"]],
        ["results", "loaded", ["Master ready", "ready"]]
      ];
      const seen = [];
      for (const [step, state, expected] of cases) {
        document.body.setAttribute("data-step", step);
        await window.__snapshot({ state });
        seen.push([step, state, read(), expected]);
      }
      return seen;
    });
    for (const [step, state, actual, expected] of rows) assert.deepEqual(actual, expected, `${step} / ${state}`);
  } finally {
    await view.close();
  }
});

test("the status pill follows the journey's reading as it starts and ends, not a tick later", async () => {
  const view = await openApp();
  try {
    const seen = await view.page.evaluate(async () => {
      const pill = () => document.getElementById("qm-pill-text").textContent;
      const label = document.querySelector("label.file-label");
      const turn = () => new Promise((resolve) => setTimeout(resolve, 0));
      document.body.setAttribute("data-step", "upload");
      await window.__snapshot({ state: "empty" });
      label.classList.add("reading");
      await turn();
      const reading = pill();
      label.classList.remove("reading");
      await turn();
      return [reading, pill()];
    });
    assert.deepEqual(seen, ["Reading", "Standby"]);
  } finally {
    await view.close();
  }
});

test("payment-waiting box texts and buttons", async () => {
  const view = await openApp();
  try {
    const rows = await view.page.evaluate(async () => {
      if (!document.getElementById("checkout-dialog")) {
        const dialog = document.createElement("dialog");
        dialog.id = "checkout-dialog";
        dialog.innerHTML = '<p class="checkout-note">By email</p><p id="checkout-error"></p>';
        document.body.appendChild(dialog);
      }
      const read = () => {
        const box = document.getElementById("qm-checkout-wait");
        return {
          shown: Boolean(box && !box.hidden),
          text: box ? document.getElementById("qm-checkout-wait-text").textContent : "",
          paid: box ? !document.getElementById("qm-paid").hidden : false,
          browser: box ? !document.getElementById("qm-in-browser").hidden : false,
          beforeError: box ? box.nextElementSibling && box.nextElementSibling.id : null,
          note: document.querySelector("#checkout-dialog .checkout-note").textContent
        };
      };
      const out = [];
      for (const s of [
        { state: "checkout", payment: {} },
        { state: "checkout", payment: { checkoutUrl: "https://pay.example/1" } },
        { state: "checkout", payment: { checkoutUrl: "https://pay.example/1", inBrowser: true } },
        { state: "checkout", notice: "Still waiting for Stripe.", payment: { checkoutUrl: "https://pay.example/1" } },
        { state: "ready", payment: { openCheckout: true } },
        { state: "ready", notice: "Your browser did not open. Your checkout is still open: Complete checkout to go back to it here.", payment: { openCheckout: true } },
        { state: "ready" }
      ]) {
        await window.__snapshot(s);
        out.push(read());
      }
      document.getElementById("qm-paid").hidden = false;
      await window.__snapshot({ state: "checkout", payment: { checkoutUrl: "https://pay.example/1" } });
      document.getElementById("qm-paid").click();
      document.getElementById("qm-in-browser").click();
      return { out, calls: window.__fake.calls.map((c) => c.name).filter((n) => /checkout/.test(n)) };
    });
    const note = "Secure payment. Your full-quality WAV downloads straight to this computer, ready right after.";
    assert.deepEqual(rows.out, [
      { shown: true, text: "Starting secure checkout…", paid: false, browser: false, beforeError: "checkout-error", note },
      { shown: true, text: "Complete the payment in the checkout window. Payments are handled by Stripe.", paid: true, browser: true, beforeError: "checkout-error", note },
      { shown: true, text: "Finish paying in your browser. Quorvane picks it up here automatically.", paid: true, browser: false, beforeError: "checkout-error", note },
      { shown: true, text: "Still waiting for Stripe.", paid: true, browser: true, beforeError: "checkout-error", note },
      { shown: true, text: "Your checkout is still open: a payment made there is picked up here automatically. Complete checkout to go back to it.",
        paid: false, browser: true, beforeError: "checkout-error", note },
      { shown: true, text: "Your browser did not open. Your checkout is still open: Complete checkout to go back to it here.",
        paid: false, browser: true, beforeError: "checkout-error", note },
      { shown: false, text: "Your browser did not open. Your checkout is still open: Complete checkout to go back to it here.",
        paid: false, browser: true, beforeError: "checkout-error", note }
    ]);
    assert.deepEqual(rows.calls, ["master_checkoutVerify", "master_checkoutInBrowser"]);
  } finally {
    await view.close();
  }
});

test("a mix handed over while native checks a paid master of an earlier run says it opens next", async () => {
  const view = await openApp();
  try {
    const hints = await view.page.evaluate(async () => {
      const hint = () => document.getElementById("upload-hint").textContent;
      const seen = [hint()];
      window.__fake.emit("masterOpenFile", { waiting: ["Night Drive.wav", "Other.wav"] });
      await new Promise((resolve) => setTimeout(resolve, 0));
      seen.push(hint());
      window.__fake.emit("masterOpenFile", { waiting: [] });
      await new Promise((resolve) => setTimeout(resolve, 0));
      seen.push(hint());
      return seen;
    });
    assert.deepEqual(hints, ["Choose a file or drop it here",
      "Checking a paid master from your earlier session… “Night Drive.wav” opens next.",
      "Choose a file or drop it here"]);
  } finally {
    await view.close();
  }
});

test("delivery: export texts, download progress, Saved badge, download answers", async () => {
  const view = await openApp();
  try {
    const out = await view.page.evaluate(async () => {
      document.querySelectorAll(".export-card").forEach((e) => e.remove());
      const card = document.createElement("section");
      card.className = "export-card";
      card.innerHTML = '<h3>Export</h3><p id="export-copy">By email</p><p id="export-status" role="status"></p>';
      document.body.appendChild(card);
      const read = () => {
        const button = document.getElementById("qm-download");
        const badge = document.getElementById("qm-saved");
        return {
          copy: document.getElementById("export-copy").textContent,
          status: document.getElementById("export-status").textContent,
          button: button ? [button.textContent, button.disabled, button.getAttribute("aria-busy")] : null,
          badge: badge && !badge.hidden ? document.getElementById("qm-saved-name").textContent : null
        };
      };
      const rows = [];
      await window.__snapshot({ state: "ready" });
      rows.push(read());
      await window.__snapshot({ state: "paid" });
      rows.push(read());
      await window.__snapshot({ state: "delivering", progress: 0.426 });
      rows.push(read());
      await window.__snapshot({ state: "delivered", progress: 1, delivery: { savedName: "<b>Song</b> (Quorvane Master).wav" } });
      rows.push(read());
      document.getElementById("qm-reveal").click();
      // The journey rewrites the card's text: the layer writes its own back.
      document.getElementById("export-copy").textContent = "We emailed you";
      await new Promise((r) => setTimeout(r, 0));
      rows.push(read());

      const f = window.__fake;
      f.answer.master_download = () => ({ cancelled: true });
      document.getElementById("qm-download").click();
      await new Promise((r) => setTimeout(r, 20));
      rows.push(read());
      await window.__snapshot({ state: "paid" });
      f.answer.master_download = () => ({ ok: false });
      document.getElementById("qm-download").click();
      await new Promise((r) => setTimeout(r, 20));
      rows.push(read());
      await window.__snapshot({ state: "paid", error: "The download failed. Please try again." });
      rows.push(read());
      return { rows, reveal: f.calls.filter((c) => c.name === "master_reveal").length, badgeHtml: document.getElementById("qm-saved-name").innerHTML };
    });
    const saved = "Saved on this computer. You can download it again while this master is open.";
    const paid = "Payment complete. Download your full-quality WAV to this computer.";
    const name = "<b>Song</b> (Quorvane Master).wav";
    assert.deepEqual(out.rows, [
      { copy: "Secure checkout. Then download your full-quality WAV straight to this computer.", status: "", button: null, badge: null },
      { copy: paid, status: "", button: ["Download master", false, "false"], badge: null },
      { copy: paid, status: "Saving your master… 43%", button: ["Downloading… 43%", true, "true"], badge: null },
      { copy: saved, status: "", button: ["Download master", false, "false"], badge: name },
      { copy: saved, status: "", button: ["Download master", false, "false"], badge: name },
      { copy: saved, status: "", button: ["Download master", false, "false"], badge: name },
      { copy: paid, status: "Could not start the download. Please try again.", button: ["Download master", false, "false"], badge: null },
      { copy: paid, status: "The download failed. Please try again.", button: ["Download master", false, "false"], badge: null }
    ]);
    assert.equal(out.badgeHtml, "&lt;b&gt;Song&lt;/b&gt; (Quorvane Master).wav");
    assert.equal(out.reveal, 1);
  } finally {
    await view.close();
  }
});

test("Show in folder: where nothing could show the folder, the page names it", async () => {
  const view = await openApp();
  try {
    const rows = await view.page.evaluate(async () => {
      await window.__snapshot({ state: "delivered", progress: 1, delivery: { savedName: "Song (Quorvane Master).wav" } });
      const note = () => {
        const element = document.getElementById("qm-reveal-note");
        return element && !element.hidden ? element.textContent : null;
      };
      const cases = [
        { ok: true, shown: true },
        { ok: true, shown: false, folder: "/home/me/<b>Masters</b>" },
        { ok: false },
        { ok: true, shown: false, folder: "/home/me/Downloads" }
      ];
      const seen = [];
      for (const answer of cases) {
        window.__fake.answer.master_reveal = () => answer;
        // The fake answers within the click; its answer's handlers have run by the next task.
        document.getElementById("qm-reveal").click();
        await new Promise((r) => setTimeout(r, 0));
        seen.push(note());
      }
      // A new master hides the badge and what it said.
      await window.__snapshot({ state: "empty" });
      seen.push(note());
      seen.push(document.getElementById("qm-reveal-note").innerHTML);
      return seen;
    });
    assert.deepEqual(rows, [
      null,
      "Could not open a file manager. Your master is in /home/me/<b>Masters</b>.",
      null,
      "Could not open a file manager. Your master is in /home/me/Downloads.",
      null,
      "Could not open a file manager. Your master is in /home/me/Downloads."
    ]);
  } finally {
    await view.close();
  }
});

test("the status pill keeps the end of the top bar after the Saved badge is hidden again", async () => {
  const view = await openApp();
  try {
    const gaps = await view.page.evaluate(async () => {
      // Room between the pill and the bar's end, and between the brand and the pill.
      const place = () => {
        const bar = document.getElementById("qm-top").getBoundingClientRect();
        const pill = document.getElementById("qm-pill").getBoundingClientRect();
        return Math.round(bar.right - pill.right);
      };
      const seen = [place()];
      await window.__snapshot({ state: "delivered", progress: 1, delivery: { savedName: "Song (Quorvane Master).wav" } });
      seen.push(place());
      // "New master": the session is empty again and the badge hides.
      await window.__snapshot({ state: "empty" });
      seen.push(place());
      seen.push(document.getElementById("qm-saved").hidden);
      return seen;
    });
    assert.deepEqual(gaps, [18, 18, 18, true]);
  } finally {
    await view.close();
  }
});

test("links and the native picker", async () => {
  const view = await openApp();
  try {
    const out = await view.page.evaluate(async () => {
      const f = window.__fake;
      const click = (href) => {
        const a = document.createElement("a");
        a.href = href;
        a.textContent = href;
        document.body.appendChild(a);
        let reached = false;
        a.addEventListener("click", (e) => { reached = true; e.preventDefault(); });
        a.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
        a.remove();
        return reached ? "left to the page" : "stopped";
      };
      const links = [["/pricing", click("/pricing")], ["https://quorvane.example/help", click("https://quorvane.example/help")],
        ["MAILTO:hi@quorvane.example", click("MAILTO:hi@quorvane.example")], ["#main", click("#main")], ["/master", click("/master")]];
      const opened = f.calls.filter((c) => c.name === "master_openExternal").map((c) => c.params[0]);

      f.answer.master_pickFile = () => ({ error: "Choose an audio file up to 100 MiB." });
      const label = document.querySelector("label.file-label");
      const event = new MouseEvent("click", { bubbles: true, cancelable: true });
      label.dispatchEvent(event);
      await new Promise((r) => setTimeout(r, 20));
      return { links, opened, picked: f.calls.filter((c) => c.name === "master_pickFile").length, prevented: event.defaultPrevented,
        error: document.getElementById("studio-error").textContent };
    });
    assert.deepEqual(out.links, [["/pricing", "stopped"], ["https://quorvane.example/help", "stopped"], ["MAILTO:hi@quorvane.example", "stopped"],
      ["#main", "left to the page"], ["/master", "left to the page"]]);
    assert.deepEqual(out.opened, ["https://quorvane.example/help", "MAILTO:hi@quorvane.example"]);
    assert.equal(out.picked, 1);
    assert.equal(out.prevented, true);
    assert.equal(out.error, "Choose an audio file up to 100 MiB.");
  } finally {
    await view.close();
  }
});

test("layout fit: a page that cannot fit ends at the smallest disc and k 0.68", async () => {
  const view = await openApp({ width: 1240, height: 760 });
  try {
    const out = await view.page.evaluate(() => {
      document.body.setAttribute("data-step", "results");
      const tall = document.createElement("div");
      tall.style.height = "4000px";
      document.body.appendChild(tall);
      window.QuorvaneMasterApp.fit();
      const style = document.documentElement.style;
      const result = { disc: style.getPropertyValue("--qm-disc"), k: style.getPropertyValue("--qm-k"), fit: document.documentElement.getAttribute("data-qm-fit") };
      tall.remove();
      return result;
    });
    assert.deepEqual(out, { disc: "140px", k: "0.68", fit: "overflow" });
    const log = await view.page.evaluate(() => window.__fake.calls.filter((c) => c.name === "master_log").map((c) => c.params[0]));
    assert.ok(log.some((line) => /^fit: results 1240x760 disc=140 k=0\.68 overflow=[1-9]\d*$/.test(line)), log.join("\n"));
  } finally {
    await view.close();
  }
});

// What the fit leaves scrollable (the results step in a window of 820x708 overflowed by 528 px)
// scrolls with the wheel, as with the scroll bar.
test("a page the fit leaves taller than its window scrolls with the wheel", async () => {
  const view = await openApp({ width: 820, height: 708 });
  try {
    const { page } = view;
    await page.evaluate(() => {
      const tall = document.createElement("div");
      tall.style.height = "1200px";
      document.getElementById("studio-panel").appendChild(tall);
    });
    await page.mouse.move(410, 400);
    await page.mouse.wheel(0, 300);
    await page.waitForFunction(() => window.scrollY >= 100);
  } finally {
    await view.close();
  }
});

// A 2-s stereo mix the journey reads.
const MIX = pcm16Wav({ frames: 44100 * 2, rate: 44100, sampleAt: (i, c) => Math.round(9830 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / 44100)) });

// Native's import cache as the page fetches it: every import answers with these bytes.
function serveImports(server, body) {
  server.route("import/", (rest, req, res) => {
    res.writeHead(200, { "Content-Type": "audio/wav" });
    res.end(body);
    return true;
  });
}

// The journey read the mix native handed over: at the upload step, ready to go on, with the mix
// fetched from the import cache.
async function assertHandedMixRead(view, id, name) {
  const { page } = view;
  await page.waitForFunction(() => { const b = document.getElementById("continue-flow"); return b && !b.hidden && !b.disabled; }, null, { timeout: 120000 });
  assert.deepEqual(await page.evaluate(() => [document.body.getAttribute("data-step"), window.QuorvaneSession.file && window.QuorvaneSession.file.name]),
    ["upload", name]);
  assert.ok(view.server.requests.includes("import/" + id), view.server.requests.join("\n"));
}

// Right after a hand-over the page says one thing at a time: while the journey reads the mix (here
// held where a loaded machine is slow, once the player has it and its waveform is being drawn)
// nothing says it is ready, not the pill, the card, nor its button; then everything does.
test("a mix being read shows as read only once the journey is done with it", async () => {
  const view = await openPage(browser, {
    deliverable: "app",
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      serveImports(server, MIX);
    }
  });
  try {
    const { page } = view;
    await page.waitForFunction(() => window.QuorvaneMasterApp && document.body.getAttribute("data-ready") === "true");
    await page.evaluate(() => window.MasterNative.ready);
    await page.evaluate(() => {
      const track = window.QuorvaneTrack.prototype;
      const prepare = track.prepareWaveform;
      window.__gate = new Promise((release) => { window.__release = release; });
      track.prepareWaveform = async function (...args) {
        await window.__gate;
        return prepare.apply(this, args);
      };
      // What the window says about the mix: each line that is on screen.
      window.__says = () => {
        const shown = (id) => { const e = document.getElementById(id); return Boolean(e && !e.hidden && e.getClientRects().length > 0); };
        const text = (id) => (shown(id) ? document.getElementById(id).textContent.trim() : "");
        return {
          pill: document.getElementById("qm-pill-text").textContent,
          title: text("upload-title"),
          card: [text("original-name"), text("source-meta")].filter(Boolean).join(" / "),
          goOn: shown("continue-flow")
        };
      };
      window.__fake.emit("masterOpenFile", { id: "0123456789abcdef0123456789abcdef", name: "Handed.wav", mime: "audio/wav" });
    });
    await page.waitForFunction(() => { const o = window.QuorvaneAudio.getState().sources.original; return o && o.loaded; });
    const during = await page.evaluate(async () => {
      // The pill renders at any change of the body's class: now, not at its next tick.
      document.body.classList.toggle("test-render");
      await new Promise((resolve) => setTimeout(resolve, 0));
      return window.__says();
    });
    assert.deepEqual(during, { pill: "Reading", title: "Reading your track", card: "", goOn: false });

    await page.evaluate(() => window.__release());
    await page.waitForFunction(() => !document.querySelector("label.file-label").classList.contains("reading"));
    await page.waitForFunction(() => window.__says().pill === "Track ready");
    assert.deepEqual(await page.evaluate(() => window.__says()),
      { pill: "Track ready", title: "Track received", card: "Handed.wav / 0:02 · Stereo · Ready to master", goOn: true });
  } finally {
    await view.close();
  }
});

// Native copies and checks a handed-over file before the page may read it (seconds for a large
// mix): the page says the mix is being read from the moment native takes it, through the fetch
// from the import cache, until the journey has read it, and never says "Add your mix" in between;
// a file native then does not open gives the step back as it was.
test("a mix handed over reads as being read from the moment native takes it, and never goes back", async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const view = await openPage(browser, {
    deliverable: "app",
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      server.route("import/", (rest, req, res) => {
        held.then(() => {
          res.writeHead(200, { "Content-Type": "audio/wav" });
          res.end(MIX);
        });
        return true;
      });
    }
  });
  try {
    const { page } = view;
    await page.waitForFunction(() => window.QuorvaneMasterApp && document.body.getAttribute("data-ready") === "true");
    await page.evaluate(() => window.MasterNative.ready);
    await page.evaluate(() => {
      const shown = (id) => { const e = document.getElementById(id); return Boolean(e && !e.hidden && e.getClientRects().length > 0); };
      window.__says = () => ({
        pill: document.getElementById("qm-pill-text").textContent,
        title: document.getElementById("upload-title").textContent.trim(),
        goOn: shown("continue-flow")
      });
      // Every state the window passes through, in order.
      window.__seen = [];
      const note = () => {
        const now = JSON.stringify(window.__says());
        if (window.__seen[window.__seen.length - 1] !== now) window.__seen.push(now);
      };
      note();
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      // What the window says right after the layer took an event, in the same task.
      window.__heard = [];
      window.MasterNative.on("masterOpenFile", () => window.__heard.push(window.__says()));
      window.__tell = (payload) => new Promise((resolve) => {
        const count = window.__heard.length;
        window.__fake.emit("masterOpenFile", payload);
        (function wait() {
          if (window.__heard.length > count) resolve(window.__heard[count]);
          else setTimeout(wait, 0);
        })();
      });
    });
    assert.deepEqual(await page.evaluate(() => window.__tell({ incoming: "Handed.wav" })), { pill: "Reading", title: "Reading your track", goOn: false });

    await page.evaluate(() => window.__tell({ id: "0123456789abcdef0123456789abcdef", name: "Handed.wav", mime: "audio/wav" }));
    assert.deepEqual(await page.evaluate(() => window.__says()), { pill: "Reading", title: "Reading your track", goOn: false });
    release();
    await assertHandedMixRead(view, "0123456789abcdef0123456789abcdef", "Handed.wav");
    await page.waitForFunction(() => window.__says().pill === "Track ready");
    const seen = await page.evaluate(() => window.__seen.map((line) => JSON.parse(line)));
    const titles = seen.map((s) => s.title).filter((t, i, all) => i === 0 || t !== all[i - 1]);
    const pills = seen.map((s) => s.pill).filter((t, i, all) => i === 0 || t !== all[i - 1]);
    assert.deepEqual(titles, ["Add your mix", "Reading your track", "Track received"]);
    assert.deepEqual(pills, ["Standby", "Reading", "Track ready"]);

    // A second file that native does not open after all: the loaded track stands as it was.
    assert.deepEqual(await page.evaluate(() => window.__tell({ incoming: "Other.wav" })), { pill: "Reading", title: "Reading your track", goOn: false });
    assert.deepEqual(await page.evaluate(() => window.__tell({ notOpened: "Other.wav" })), { pill: "Track ready", title: "Track received", goOn: true });
  } finally {
    await view.close();
  }
});

test("a file handed over at launch opens once the journey has routed", async () => {
  const view = await openPage(browser, {
    deliverable: "app",
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      await context.addInitScript(() => {
        window.__handed = [];
        document.addEventListener("change", (event) => {
          if (event.target.id === "original-file") window.__handed.push(event.target.files[0].name);
        }, true);
        const answer = window.__fake.answer.master_getState;
        // Native answers late, after the journey's first routing.
        window.__fake.answer.master_getState = () => {
          setTimeout(() => {
            const call = window.__fake.calls.find((c) => c.name === "master_getState");
            window.__fake.complete(call.resultId, Object.assign(answer(), { open: { id: "0123456789abcdef0123456789abcdef", name: "Handed.wav", mime: "audio/wav" } }));
          }, 500);
          return undefined;
        };
      });
      serveImports(server, Buffer.alloc(64));
    }
  });
  try {
    await view.page.waitForFunction(() => window.__handed.length > 0);
    assert.deepEqual(await view.page.evaluate(() => window.__handed), ["Handed.wav"]);
    assert.ok(view.server.requests.includes("import/0123456789abcdef0123456789abcdef"), view.server.requests.join("\n"));
  } finally {
    await view.close();
  }
});

test("native hears which file the page reads until the journey is done with it, and a file that stopped the page is refused", async () => {
  const refusal = "\u201cStuck.m4a\u201d stopped the window from responding while it was read, so it was not opened. Please choose another file.";
  const view = await openPage(browser, {
    deliverable: "app",
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      await context.addInitScript((text) => {
        const answer = window.__fake.answer.master_getState;
        window.__fake.answer.master_getState = () => Object.assign(answer(), { refused: text });
      }, refusal);
    }
  });
  try {
    await view.page.waitForFunction(() => window.QuorvaneMasterApp && document.body.getAttribute("data-ready") === "true");
    // The page that loaded after the stop says why that file is gone.
    await view.page.waitForFunction((text) => document.getElementById("studio-error").textContent === text, refusal);

    const told = await view.page.evaluate(async () => {
      const reading = () => window.__fake.calls.filter((c) => c.name === "master_reading").map((c) => c.params[0]);
      window.QuorvaneMasterApp.handToSite(new File([new Uint8Array(64)], "Not Audio.wav", { type: "audio/wav" }));
      const first = reading().slice();
      const label = document.querySelector("label.file-label");
      const limit = Date.now() + 30000;
      while (Date.now() < limit && (label.classList.contains("reading") || reading().length < 2)) await new Promise((r) => setTimeout(r, 100));
      return { first, all: reading(), error: document.getElementById("studio-error").textContent };
    });
    assert.deepEqual(told.first, ["Not Audio.wav"]);
    assert.deepEqual(told.all, ["Not Audio.wav", null], told.error);
  } finally {
    await view.close();
  }
});

// Counts what the page holds of a mix: object URLs of audio, audio contexts not closed, audio
// elements with a source or a network state, workers not ended.
function holdings() {
  const urls = new Map();
  const create = URL.createObjectURL;
  const revoke = URL.revokeObjectURL;
  URL.createObjectURL = function (object) {
    const url = create.call(URL, object);
    if (object && /^audio\//.test(object.type || "")) urls.set(url, object.name || object.type);
    return url;
  };
  URL.revokeObjectURL = function (url) {
    urls.delete(url);
    return revoke.call(URL, url);
  };
  const contexts = [];
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) { super(...args); contexts.push(this); }
  };
  const elements = [];
  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (name, ...rest) {
    const element = createElement.call(this, name, ...rest);
    if (String(name).toLowerCase() === "audio") elements.push(element);
    return element;
  };
  const PlainAudio = window.Audio;
  window.Audio = function (...args) {
    const element = new PlainAudio(...args);
    elements.push(element);
    return element;
  };
  const workers = [];
  const Work = window.Worker;
  window.Worker = class extends Work {
    constructor(...args) { super(...args); workers.push(this); this.ended = false; }
    terminate() { this.ended = true; return super.terminate(); }
  };
  window.__held = () => ({
    objectUrls: [...urls.values()],
    audioContexts: contexts.filter((c) => c.state !== "closed").length,
    sourcedElements: elements.filter((e) => e.hasAttribute("src") || e.networkState !== HTMLMediaElement.NETWORK_EMPTY).map((e) => e.currentSrc),
    workers: workers.filter((w) => !w.ended).length,
    madeElements: elements.length
  });
}

test("a mix left holds nothing of it: no object URL, audio context, sourced audio element or worker", async () => {
  const view = await openPage(browser, {
    deliverable: "app",
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      await context.addInitScript(holdings);
    }
  });
  try {
    const { page } = view;
    await page.waitForFunction(() => window.QuorvaneMasterApp && document.body.getAttribute("data-ready") === "true");
    await page.evaluate(() => window.MasterNative.ready);
    await page.evaluate((bytes) => {
      window.__mix = new File([new Uint8Array(bytes)], "Left mix.wav", { type: "audio/wav" });
      window.QuorvaneMasterApp.handToSite(window.__mix);
    }, [...MIX]);
    await page.waitForFunction(() => { const b = document.getElementById("continue-flow"); return b && !b.hidden && !b.disabled; }, null, { timeout: 120000 });
    await page.click("#continue-flow");
    await page.waitForFunction(() => document.body.getAttribute("data-step") === "settings");
    // Both takes in the player, each played.
    await page.evaluate(async () => {
      const audio = window.QuorvaneAudio;
      await audio.load(window.__mix, "master");
      for (const slot of ["original", "master"]) {
        audio.select(slot);
        await audio.play();
        audio.pause();
      }
    });
    const during = await page.evaluate(() => window.__held());
    assert.ok(during.sourcedElements.length >= 2 && during.objectUrls.length >= 2, JSON.stringify(during));

    await page.click("#back-upload");
    await page.waitForFunction(() => document.body.getAttribute("data-step") === "upload");
    await page.click("#original-clear");
    await page.waitForFunction(() => { const h = window.__held(); return h.workers === 0 && h.audioContexts === 0; }, null, { timeout: 120000 });
    const after = await page.evaluate(() => window.__held());
    assert.deepEqual({ objectUrls: after.objectUrls, audioContexts: after.audioContexts, sourcedElements: after.sourcedElements, workers: after.workers },
      { objectUrls: [], audioContexts: 0, sourcedElements: [], workers: 0 });
  } finally {
    await view.close();
  }
});

test("a mix handed over after native answered the page's first call, while the page's later scripts still load, is read", async () => {
  const fs = require("node:fs");
  const path = require("node:path");
  let announced;
  const afterAnnouncement = new Promise((resolve) => { announced = resolve; });
  const view = await openPage(browser, {
    deliverable: "app",
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      await context.addInitScript(() => {
        // Native registers the handed-over mix just after it answered master_getState: the page
        // listens (its bridge does), so it is announced as an event, not in the answer.
        const answer = window.__fake.answer.master_getState;
        window.__fake.answer.master_getState = () => {
          setTimeout(() => {
            window.__fake.emit("masterOpenFile", { id: "0123456789abcdef0123456789abcdef", name: "Handed early.wav", mime: "audio/wav" });
            setTimeout(() => fetch("/test/announced"), 0);
          }, 0);
          return answer();
        };
      });
      server.route("test/announced", (rest, req, res) => {
        announced();
        res.writeHead(204);
        res.end();
        return true;
      });
      // The page's own layer arrives only after the announcement, as on a busy machine.
      server.route("app/app-ui.js", (rest, req, res) => {
        afterAnnouncement.then(() => {
          res.writeHead(200, { "Content-Type": "text/javascript", "Cache-Control": "no-store" });
          res.end(fs.readFileSync(path.join(__dirname, "..", "..", "web", "app", "app-ui.js")));
        });
        return true;
      });
      serveImports(server, MIX);
    }
  });
  try {
    await view.page.waitForFunction(() => window.QuorvaneMasterApp && document.body.getAttribute("data-ready") === "true");
    await assertHandedMixRead(view, "0123456789abcdef0123456789abcdef", "Handed early.wav");
  } finally {
    await view.close();
  }
});

// A mix handed over while the page is busy: it waits, the top bar says what it waits for, and it
// opens once the run has ended (a paid master not saved yet is asked about first).
test("a mix handed over while the page is busy waits, says so, and opens once the run has ended", async () => {
  const handed = { id: "0123456789abcdef0123456789abcdef", name: "Handed.wav", mime: "audio/wav" };
  // [busy with, how it ends, the line while it waits, what follows]
  const rows = [
    [{ step: "processing" }, { step: "results", state: "ready" }, "“Handed.wav” opens next, once mastering has finished.", { opened: true, asked: false }],
    [{ state: "checkout" }, { state: "ready" }, "“Handed.wav” opens next, once checkout has ended.", { opened: true, asked: false }],
    [{ state: "checkout" }, { state: "paid" }, "“Handed.wav” opens next, once checkout has ended.", { opened: false, asked: true }],
    [{ state: "delivering" }, { state: "delivered" }, "“Handed.wav” opens next, once your master is saved.", { opened: true, asked: false }]
  ];
  for (const [busy, ends, line, expected] of rows) {
    const label = `${JSON.stringify(busy)} → ${JSON.stringify(ends)}`;
    const view = await openPage(browser, {
      deliverable: "app",
      setup: async (server, context) => {
        await context.addInitScript(fakeJuce);
        await context.addInitScript(() => {
          window.__handed = [];
          document.addEventListener("change", (event) => {
            if (event.target.id === "original-file") window.__handed.push(event.target.files[0].name);
          }, true);
        });
        serveImports(server, Buffer.alloc(64));
      }
    });
    try {
      const { page } = view;
      await page.waitForFunction(() => window.QuorvaneMasterApp && document.body.getAttribute("data-ready") === "true");
      await page.evaluate(() => window.MasterNative.ready);
      const next = () => { const e = document.getElementById("qm-next"); return e && !e.hidden ? e.textContent : ""; };
      const apply = async (change) => {
        await page.evaluate(async (c) => {
          const payment = c.state === "checkout" ? { checkoutUrl: "https://pay.example/1" } : {};
          const seen = c.state ? new Promise((resolve) => window.MasterNative.on("masterState", function once() { setTimeout(resolve, 0); })) : null;
          if (c.state) window.__fake.emit("masterState", { state: c.state, error: "", notice: "", progress: 0, settings: {}, payment, delivery: {},
            master: c.state === "paid" ? { objectKey: "mk_1" } : null });
          if (c.step) document.body.setAttribute("data-step", c.step);
          await seen;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }, change);
      };
      await apply(busy);
      await page.evaluate((record) => window.__fake.emit("masterOpenFile", record), handed);
      await page.waitForFunction(next, null, { timeout: 10000 }).catch(() => {});
      assert.equal(await page.evaluate(next), line, label);
      await page.waitForTimeout(300);
      assert.deepEqual(await page.evaluate(() => window.__handed), [], `${label}: opened while busy`);

      await apply(ends);
      if (expected.opened) await page.waitForFunction(() => window.__handed.length > 0, null, { timeout: 10000 }).catch(() => {});
      else await page.waitForFunction(() => (document.getElementById("qm-keep") || {}).open, null, { timeout: 10000 }).catch(() => {});
      assert.deepEqual(await page.evaluate(() => ({
        opened: window.__handed.length > 0,
        asked: Boolean((document.getElementById("qm-keep") || {}).open)
      })), expected, label);
      assert.equal(await page.evaluate(next), "", `${label}: the line stays`);
    } finally {
      await view.close();
    }
  }
});

// The checkout dialog and what it says: leaving it leaves native's checkout, closing and opening it
// again in one go does not; its confirm brings a checkout window that is behind the main window to
// the front; a code applied clears what was said of the last checkout.
test("the checkout dialog: closed, closed and opened again, confirmed while the checkout window is open, and a code applied", async () => {
  const view = await openApp();
  try {
    const seen = await view.page.evaluate(async () => {
      const dialog = document.getElementById("checkout-dialog");
      const confirm = document.getElementById("confirm-checkout");
      const error = document.getElementById("checkout-error");
      const calls = (name) => window.__fake.calls.filter((c) => c.name === name).map((c) => c.params);
      const turn = () => new Promise((resolve) => setTimeout(resolve, 50));
      const out = {};

      // The way back in the browser started without the page's own run, then the dialog's ×.
      await window.__snapshot({ state: "ready", payment: { openCheckout: true } });
      dialog.showModal();
      await window.__snapshot({ state: "checkout", payment: { checkoutUrl: "https://pay.example/1", inBrowser: true } });
      document.getElementById("close-checkout").click();
      await turn();
      out.cancelledInCheckout = calls("master_cancel").length;
      await window.__snapshot({ state: "ready", payment: { openCheckout: true } });
      dialog.showModal();
      dialog.close();
      await turn();
      out.cancelledWhenReady = calls("master_cancel").length;

      // The checkout in its window, the page's confirm held by its run.
      dialog.showModal();
      confirm.disabled = true;
      await window.__snapshot({ state: "checkout", payment: { checkoutUrl: "https://pay.example/1" } });
      out.confirmEnabled = !confirm.disabled;
      confirm.click();
      await turn();
      out.checkoutCalls = calls("master_checkout");
      await window.__snapshot({ state: "checkout", payment: { checkoutUrl: "https://pay.example/1", inBrowser: true } });
      out.confirmEnabledInBrowser = !confirm.disabled;

      // Cancelled, then a free code applied.
      await window.__snapshot({ state: "ready", notice: "Checkout cancelled. Your master is still here." });
      confirm.disabled = false;
      error.textContent = "Checkout cancelled. Your master is still here.";
      document.getElementById("discount-code").value = "FREEMASTER";
      document.getElementById("apply-code").click();
      out.errorAfterCode = error.textContent;

      // × and then Export in one go, and native back in its checkout (Complete checkout) before
      // the close is heard: the dialog is open again, nothing was left.
      const cancels = calls("master_cancel").length;
      dialog.close();
      dialog.showModal();
      window.__fake.emitNow("masterState", { state: "checkout", error: "", notice: "", progress: 0, settings: {},
        payment: { checkoutUrl: "https://pay.example/1" }, delivery: {} });
      await turn();
      out.cancelledWhenOpenAgain = calls("master_cancel").length - cancels;
      dialog.close();
      return out;
    });
    assert.deepEqual(seen, {
      cancelledInCheckout: 1,
      cancelledWhenReady: 1,
      confirmEnabled: true,
      checkoutCalls: [[""]],
      confirmEnabledInBrowser: false,
      errorAfterCode: "",
      cancelledWhenOpenAgain: 0
    });
  } finally {
    await view.close();
  }
});
