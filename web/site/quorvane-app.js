/* Placeholder: quorvane-app.js will be the site application script: service contract and session, journey, views and page controller.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: quorvane-app.js is not built yet");
})();
