/* Placeholder: plugin-ui.js will be the plug-in's interface script (capture panel and states).
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: plugin-ui.js is not built yet");
})();
