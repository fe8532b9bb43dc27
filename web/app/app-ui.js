/* Placeholder: app-ui.js will be the application's interface script (top bar, picker, delivery).
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: app-ui.js is not built yet");
})();
