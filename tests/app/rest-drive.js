// Page script of the rest tests (RestTests.cpp), run by Quorvane Master's --page-script start-up
// option at each page load, also in a page renewed out of sight. It says what the page shows
// whenever that changes ("rest: shows <step> · <title> · <mix> · <code>"); with
// window.QUORVANE_REST.master it takes the mix named there through the page as a person would
// ("Shape my master", "Create my master", the results) and then, by `then`: "new" presses
// "← New master"; "panel" presses "← New master" and opens the open panel at once; "code" presses
// "Export" and types a discount code into the checkout's field, and leaves it there; "wait" says
// "mastering" once the master is being made and "mix waits" once the page says a mix handed over
// meanwhile opens next. It keeps nothing across a renewal: a page
// loaded in place of this one only says what it shows.
(function () {
  "use strict";

  var N = window.MasterNative;
  var options = window.QUORVANE_REST || {};

  function say(text) {
    N.log("rest: " + text);
  }

  function $(id) {
    return document.getElementById(id);
  }

  function step() {
    return document.body.getAttribute("data-step") || "";
  }

  function usable(element) {
    return Boolean(element && !element.hidden && !element.disabled && element.getClientRects().length > 0);
  }

  function until(check, what, seconds) {
    var limit = Date.now() + seconds * 1000;
    return new Promise(function (resolve, reject) {
      (function poll() {
        if (check()) resolve();
        else if (Date.now() > limit) reject(new Error("gave up waiting for " + what));
        else setTimeout(poll, 100);
      })();
    });
  }

  function shows() {
    var title = step() === "upload" && $("upload-title") ? $("upload-title").textContent.trim() : "";
    var mix = window.QuorvaneSession && window.QuorvaneSession.file ? String(window.QuorvaneSession.file.name || "") : "";
    var code = $("discount-code") ? $("discount-code").value : "";
    return [step(), title, mix, code].join(" \u00b7 ");
  }

  var shown = "";
  setInterval(function () {
    var now = shows();
    if (now === shown) return;
    shown = now;
    say("shows " + now);
  }, 200);

  async function drive() {
    await until(function () { return usable($("continue-flow")); }, "the mix", 300);
    $("continue-flow").click();
    await until(function () { return usable($("start-mastering")); }, "the settings", 60);
    $("start-mastering").click();
    if (options.then === "wait") {
      await until(function () { return step() === "processing"; }, "the processing", 60);
      say("mastering");
      await until(function () { return usable($("qm-next")) && $("qm-next").textContent.trim() !== ""; }, "the waiting mix", 300);
      say("mix waits");
      return;
    }
    await until(function () { return step() === "results" && usable($("checkout-open")); }, "the results", 600);
    if (options.then === "code") {
      $("checkout-open").click();
      await until(function () { return $("checkout-dialog") && $("checkout-dialog").open; }, "the checkout", 60);
      var input = $("discount-code");
      if (!usable(input)) input.closest("details").querySelector("summary").click();
      await until(function () { return usable(input); }, "the code field", 30);
      input.focus();
      input.value = "SPRING";
      input.dispatchEvent(new Event("input", { bubbles: true }));
      say("code typed");
      return;
    }
    $("new-result").click();
    await until(function () { return step() === "upload" && !(window.QuorvaneSession && window.QuorvaneSession.file); }, "the upload step", 60);
    if (options.then === "panel") {
      document.querySelector("label.file-label").click();
      say("panel asked");
      return;
    }
    say("new master");
  }

  say("started");
  var mix = window.QuorvaneSession && window.QuorvaneSession.file;
  // Only the first page drives, on the mix it names; a renewed page, or one with another mix, watches.
  if (options.master && (!mix || mix.name === options.master) && step() === "upload") {
    until(function () {
      var held = window.QuorvaneSession && window.QuorvaneSession.file;
      return held && held.name === options.master;
    }, "the mix to drive", 300).then(drive).catch(function (failure) {
      say("failed " + (failure && failure.message ? failure.message : failure));
    });
  }
})();
