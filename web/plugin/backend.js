/* Placeholder: backend.js will be the plug-in page's service client QuorvaneBackend.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: backend.js is not built yet");
})();
