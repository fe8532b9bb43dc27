// A slower animation frame for page tests that look at layout, not motion: an init script that
// runs the page's requestAnimationFrame callbacks a few times a second instead of at the display's
// rate, so the disc and the waveforms stop keeping the processor busy while the page's layout,
// its CSS animations and transitions and its timers stay as they are.
//
//   await context.addInitScript(paceFrames(4));
//
// Callbacks still run inside a real animation frame (before style, layout and paint), all those
// requested meanwhile in the same frame with its time stamp, and cancelAnimationFrame still
// cancels a pending one.
"use strict";

function paceFrames(framesPerSecond) {
  const interval = 1000 / framesPerSecond;
  return `(() => {
    const nativeRequest = window.requestAnimationFrame.bind(window);
    const interval = ${interval};
    const waiting = new Map();
    let nextId = 1;
    let flushing = false;
    let lastFlush = -Infinity;
    const flush = (time) => {
      flushing = false;
      lastFlush = performance.now();
      const due = Array.from(waiting.entries());
      waiting.clear();
      for (const [, callback] of due) {
        try {
          callback(time);
        } catch (error) {
          setTimeout(() => { throw error; }, 0);
        }
      }
    };
    const plan = () => {
      if (flushing) return;
      flushing = true;
      const wait = Math.max(0, lastFlush + interval - performance.now());
      setTimeout(() => nativeRequest(flush), wait);
    };
    window.requestAnimationFrame = function requestAnimationFrame(callback) {
      const id = nextId++;
      waiting.set(id, callback);
      plan();
      return id;
    };
    window.cancelAnimationFrame = function cancelAnimationFrame(id) {
      waiting.delete(id);
    };
  })();`;
}

module.exports = { paceFrames };
