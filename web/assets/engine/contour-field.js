/* Placeholder: contour-field.js will be the contour material QuorvaneContourField of the waveform view.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: contour-field.js is not built yet");
})();
