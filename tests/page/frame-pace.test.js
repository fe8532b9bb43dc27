// The paced animation frame of support/frame-pace.js in Chromium: every callback still runs, those
// requested together run together, a cancelled one never runs, an error in one stops no other, a
// frame loop runs no more often than the pace, and a frame requested outside a frame is not held
// back by the pace.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser } = require("./support/browser");
const { paceFrames } = require("./support/frame-pace");

test("paced animation frames", async (t) => {
  const browser = await launchBrowser();
  const context = await browser.newContext();
  await context.addInitScript(paceFrames(4));
  const page = await context.newPage();
  await page.goto("data:text/html,<p>paced</p>");
  t.after(() => browser.close());

  await t.test("callbacks requested together run in one frame, cancelled ones never", async () => {
    const seen = await page.evaluate(() => new Promise((resolve) => {
      const ran = [];
      requestAnimationFrame((time) => ran.push(["a", time]));
      const dropped = requestAnimationFrame(() => ran.push(["dropped"]));
      requestAnimationFrame((time) => ran.push(["b", time]));
      cancelAnimationFrame(dropped);
      requestAnimationFrame(() => resolve(ran));
    }));
    assert.deepEqual(seen.map(([name]) => name), ["a", "b"]);
    assert.equal(typeof seen[0][1], "number");
    assert.equal(seen[0][1], seen[1][1]);
  });

  await t.test("a frame loop runs at most at the pace", async () => {
    const gaps = await page.evaluate(() => new Promise((resolve) => {
      const times = [];
      const loop = () => {
        times.push(performance.now());
        if (times.length < 5) requestAnimationFrame(loop);
        else resolve(times.slice(1).map((at, i) => at - times[i]));
      };
      requestAnimationFrame(loop);
    }));
    assert.equal(gaps.length, 4);
    for (const gap of gaps) assert.ok(gap >= 200, `frames ${gap.toFixed(1)} ms apart`);
  });

  await t.test("a frame requested from a timer comes before the loop's next frame", async () => {
    const order = await page.evaluate(() => new Promise((resolve) => {
      const seen = [];
      let frames = 0;
      const loop = () => {
        frames += 1;
        seen.push(`loop ${frames}`);
        if (frames === 1) setTimeout(() => requestAnimationFrame(() => seen.push("from a timer")), 0);
        if (frames < 3) requestAnimationFrame(loop);
        else resolve(seen);
      };
      requestAnimationFrame(loop);
    }));
    assert.deepEqual(order, ["loop 1", "from a timer", "loop 2", "loop 3"]);
  });

  await t.test("an error in one callback leaves the others running", async () => {
    const ran = await page.evaluate(() => new Promise((resolve) => {
      const list = [];
      window.addEventListener("error", (event) => { event.preventDefault(); list.push("error"); });
      requestAnimationFrame(() => { throw new Error("thrown in a frame"); });
      requestAnimationFrame(() => list.push("next"));
      requestAnimationFrame(() => setTimeout(() => resolve(list), 0));
    }));
    assert.deepEqual(ran, ["next", "error"]);
  });
});
