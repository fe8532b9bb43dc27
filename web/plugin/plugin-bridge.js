/* Placeholder: plugin-bridge.js will be the plug-in's page bridge script QuorvanePlugin.
   It is not built yet, so it publishes nothing and does nothing but say what it is. */
(function () {
  "use strict";
  if (typeof console !== "undefined") console.info("[quorvane] placeholder: plugin-bridge.js is not built yet");
})();
