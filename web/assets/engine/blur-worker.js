/* Placeholder: blur-worker.js will be the Gaussian blur worker of the canvas toolkit.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: blur-worker.js is not built yet");
})();
