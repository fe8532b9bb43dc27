/* Placeholder: master-bridge.js will be the application's bridge object MasterNative.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: master-bridge.js is not built yet");
})();
