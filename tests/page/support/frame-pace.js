// A slower animation frame for page tests that look at layout, not motion: an init script that
// runs the page's frame loops (callbacks that request the next frame from inside a frame: the
// disc, the waveforms) a few times a second instead of at the display's rate, so they stop keeping
// the processor busy, while a frame requested from anywhere else (a timer, an event: the disc's
// bake runs one piece after each painted frame) comes at the next frame as before. The page's
// layout, its CSS animations and transitions and its timers stay as they are.
//
//   await context.addInitScript(paceFrames(4));
//
// Callbacks still run inside a real animation frame (before style, layout and paint), all those
// waiting together in the same frame with its time stamp, and cancelAnimationFrame still cancels
// a pending one.
"use strict";

function paceFrames(framesPerSecond) {
  const interval = 1000 / framesPerSecond;
  return `(() => {
    const nativeRequest = window.requestAnimationFrame.bind(window);
    const interval = ${interval};
    // A request made inside a frame continues a frame loop and waits for the pace; one made
    // elsewhere (a timer, an event: a bake's next piece, a resize) gets the next frame.
    const loops = new Map();
    const prompt = new Map();
    let nextId = 1;
    let inFrame = false;
    let promptPlanned = false;
    let loopPlanned = false;
    let lastFrame = -Infinity;
    const run = (waiting, time) => {
      const due = Array.from(waiting.values());
      waiting.clear();
      inFrame = true;
      try {
        for (const callback of due) {
          try {
            callback(time);
          } catch (error) {
            setTimeout(() => { throw error; }, 0);
          }
        }
      } finally {
        inFrame = false;
      }
    };
    const runPrompt = (time) => {
      promptPlanned = false;
      lastFrame = performance.now();
      run(prompt, time);
    };
    const runLoops = (time) => {
      loopPlanned = false;
      lastFrame = performance.now();
      run(loops, time);
    };
    window.requestAnimationFrame = function requestAnimationFrame(callback) {
      const id = nextId++;
      if (inFrame) {
        loops.set(id, callback);
        if (!loopPlanned) {
          loopPlanned = true;
          setTimeout(() => nativeRequest(runLoops), Math.max(0, lastFrame + interval - performance.now()));
        }
      } else {
        prompt.set(id, callback);
        if (!promptPlanned) {
          promptPlanned = true;
          nativeRequest(runPrompt);
        }
      }
      return id;
    };
    window.cancelAnimationFrame = function cancelAnimationFrame(id) {
      loops.delete(id);
      prompt.delete(id);
    };
  })();`;
}

module.exports = { paceFrames };
