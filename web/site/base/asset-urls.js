/* QuorvaneAssetURLs: addresses of scripts loaded on demand. The version query is written by the
   page assembler (first 10 hexadecimal digits of the SHA-256 of the named file); the hosts ignore it. */
(function () {
  "use strict";

  window.QuorvaneAssetURLs = {
    analysis: "/assets/engine/audio-reactivity.js?v={{sha256-10:assets/engine/audio-reactivity.js}}"
  };
})();
