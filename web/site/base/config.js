/* QuorvaneConfig: configuration defaults of the page. An object already present under the same
   name wins key by key (one level deep); neither deliverable sets one, so these are what run. */
(function () {
  "use strict";

  var defaults = {
    siteUrl: "https://quorvane.com",
    supportEmail: "support@quorvane.com",
    supportEndpoint: "/api/support/tickets",
    supportTimeout: 6000,
    checkoutReturnParam: "session_id",
    processingSeconds: { analyze: 15, master: 60 },
    minimumSeconds: { analyze: 15, master: 27 },
    pacedWhenQuiet: true
  };

  var preset = window.QuorvaneConfig;
  var merged = {};
  Object.keys(defaults).forEach(function (key) { merged[key] = defaults[key]; });
  if (preset && typeof preset === "object") {
    Object.keys(preset).forEach(function (key) { merged[key] = preset[key]; });
  }
  window.QuorvaneConfig = merged;
})();
