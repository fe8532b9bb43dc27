/* Placeholder: contour-worker.js will be the worker that builds the waveform's contour material.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: contour-worker.js is not built yet");
})();
