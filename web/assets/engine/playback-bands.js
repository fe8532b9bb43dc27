/* Placeholder: playback-bands.js will be the band light analysis QuorvanePlaybackBands, page module and its own worker.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: playback-bands.js is not built yet");
})();
