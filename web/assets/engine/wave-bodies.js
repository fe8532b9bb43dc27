/* Placeholder: wave-bodies.js will be the alternative waveform bodies (a developer switch, not part of the product).
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: wave-bodies.js is not built yet");
})();
