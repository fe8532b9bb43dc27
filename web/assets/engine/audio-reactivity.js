/* Placeholder: audio-reactivity.js will be the audio module QuorvaneAudio (local decoding and analysis, A/B preview player) and its analysis worker.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: audio-reactivity.js is not built yet");
})();
