/* QuorvaneRoutes: the page keys the router knows and how a page address becomes one. An address is
   resolved against the page's own address and must keep its scheme and host: the deliverables
   serve the page from a custom scheme (juce://juce.backend/), whose origin is opaque ("null"), so
   comparing origins would refuse every address there. */
(function () {
  "use strict";

  var STUDIO = Object.freeze({ analyze: "Analyze your mix", master: "Master your track" });
  var KEYS = Object.freeze(["home", "how-it-works", "pricing", "contact", "about", "blog", "privacy", "terms", "analyze", "master"]);

  function isStudio(key) {
    return Object.prototype.hasOwnProperty.call(STUDIO, key);
  }

  function isKey(key) {
    return KEYS.indexOf(key) >= 0;
  }

  function titleOf(key) {
    return isStudio(key) ? "Quorvane | " + STUDIO[key] : "";
  }

  // {key, path (path plus query), search, hash} for an address of this page, else null.
  function resolve(address, base) {
    var here;
    var url;
    try {
      here = new URL(String(base));
      url = new URL(String(address), here);
    } catch (error) {
      return null;
    }
    if (url.protocol !== here.protocol || url.host !== here.host) return null;
    var key = url.pathname.replace(/^\/+|\/+$/g, "") || "home";
    if (!isKey(key)) return null;
    return { key: key, path: url.pathname + url.search, search: url.search, hash: url.hash };
  }

  window.QuorvaneRoutes = Object.freeze({ KEYS: KEYS, isStudio: isStudio, isKey: isKey, titleOf: titleOf, resolve: resolve });
})();
