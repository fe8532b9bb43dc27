// Walks Quorvane Master's journey inside the application's own page, as a person would press it:
// the mix handed over at launch, settings, master, checkout, payment, download. Run by the
// application's start-up option --page-script (walk.js puts `window.QUORVANE_DRIVE` = {style,
// target, code} in front). Every step is told through the log as "drive: ..." lines; the payment
// page and the save panel belong to other windows and are answered by walk.js. Names and paths
// in those lines are URI-encoded: the log escapes control characters (a newline in a mix's name),
// and walk.js needs them exactly.
(function () {
  "use strict";

  var options = window.QUORVANE_DRIVE || {};
  var N = window.MasterNative;

  function say(text) {
    N.log("drive: " + text);
  }

  function $(id) {
    return document.getElementById(id);
  }

  function step() {
    return document.body.getAttribute("data-step");
  }

  function studioError() {
    return $("studio-error") ? $("studio-error").textContent.trim() : "";
  }

  function usable(element) {
    return Boolean(element && !element.hidden && !element.disabled && element.getClientRects().length > 0);
  }

  function until(check, what, seconds) {
    var limit = Date.now() + (seconds || 240) * 1000;
    return new Promise(function (resolve, reject) {
      (function poll() {
        var value;
        try {
          value = check();
        } catch (error) {
          reject(error);
          return;
        }
        if (value) resolve(value);
        else if (Date.now() > limit) reject(new Error("gave up waiting for " + what));
        else setTimeout(poll, 100);
      })();
    });
  }

  function failedSession() {
    var s = N.state();
    if (s.error) throw new Error("the session says: " + s.error);
  }

  function choose(name, value) {
    if (value === undefined || value === null || value === "") return;
    var input = document.querySelector('input[name="' + name + '"][value="' + String(value).replace(/"/g, "") + '"]');
    if (!input) throw new Error("no choice " + name + "=" + value);
    input.click();
  }

  // The handed-over mix is read and loaded; any message the page shows instead ends the walk.
  async function loadHandedOverMix() {
    await until(function () {
      failedSession();
      var error = studioError();
      if (error) throw new Error(error);
      return usable($("continue-flow"));
    }, "the handed-over mix to load");
  }

  async function masterTheMix() {
    if ($("studio-error")) $("studio-error").textContent = "";
    $("start-mastering").click();
    await until(function () { return step() === "processing" || studioError(); }, "the processing view");
    await until(function () {
      var error = studioError();
      if (step() !== "processing" && step() !== "results" && error) throw new Error(error);
      return step() === "results" && usable($("checkout-open"));
    }, "the master", 600);
  }

  async function walk() {
    await until(function () { return document.body.getAttribute("data-ready") === "true"; }, "the page");
    say("stage start");
    await loadHandedOverMix();
    var session = window.QuorvaneSession;
    say("stage loaded " + (session && session.file ? session.file.name : ""));
    $("continue-flow").click();
    await until(function () { return step() === "settings"; }, "the settings");
    choose("master-style", options.style);
    choose("loudness-target", options.target);
    await until(function () { return usable($("start-mastering")); }, "the master button");
    say("stage settings " + (options.style || "default") + " " + (options.target || "default"));
    await masterTheMix();
    say("stage master " + N.state().master.objectKey);

    $("checkout-open").click();
    await until(function () { return $("checkout-dialog").open; }, "the checkout dialog");
    if (options.code) {
      var details = $("checkout-dialog").querySelector("details");
      if (details) details.open = true;
      var field = $("discount-code");
      field.value = options.code;
      field.dispatchEvent(new Event("input", { bubbles: true }));
      $("apply-code").click();
      var applying = ((window.QuorvaneCopy || {}).STRINGS || {}).applyingCode;
      await until(function () {
        var status = $("discount-status").textContent.trim();
        return status && status !== applying;
      }, "the discount check");
      say("discount " + $("discount-status").textContent.trim());
    }
    say("stage checkout");
    $("confirm-checkout").click();
    var reached = await until(function () {
      var s = N.state();
      if (s.state === "paid") return "paid";
      if (s.state === "checkout" && s.payment && s.payment.checkoutUrl) return "checkout";
      var error = $("checkout-error").textContent.trim();
      if (error) throw new Error(error);
      return "";
    }, "the checkout to start");
    if (reached === "checkout") {
      say("checkout " + N.state().payment.checkoutUrl);
      await until(function () {
        var error = $("checkout-error").textContent.trim();
        if (error) throw new Error(error);
        return N.state().state === "paid";
      }, "the payment", 300);
    }
    say("stage paid");
    await until(function () { return usable($("qm-download")); }, "the download button");
    say("save panel " + encodeURIComponent(N.state().delivery.suggestedName));
    $("qm-download").click();
    await until(function () { failedSession(); return N.state().state === "delivered" && N.state().delivery.savedPath; }, "the saved master", 300);
    await until(function () { var badge = $("qm-saved"); return badge && !badge.hidden; }, "the Saved badge");
    say("stage saved");
    say("saved " + encodeURIComponent(N.state().delivery.savedPath));
  }

  walk().catch(function (error) {
    say("failed " + (error && error.message ? error.message : error));
  });
})();
