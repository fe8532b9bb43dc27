/* Placeholder: master-backend.js will be the application's service adapter QuorvaneBackend.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: master-backend.js is not built yet");
})();
