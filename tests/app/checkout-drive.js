// Page script of the checkout tests (start-up option --page-script; it runs at each page load).
// On a page that loads with an empty session and a handed-over mix, it presses through the real
// page as a person would: settings, master, "Export", "Complete checkout". The test closes the
// checkout window, pays on the stand-in and ends or restarts the program; this script says what
// the page shows whenever that changes ("checkout-drive: says {...}"), each checkout page the
// session opens ("checkout-drive: checkout <address>"), and once the checkout is left open (back
// at the master with its checkout still followed) does what `window.CHECKOUT_DRIVE.then` names:
// "again" (Complete checkout), "browser" (Open in browser instead), "new" (the dialog closed,
// New master), "remaster" (the dialog closed, Adjust settings, another style, master again),
// "browser-new" (Open in browser instead, once the checkout goes on in the browser the dialog's ×,
// then New master), "nocode-again" (the code field cleared and applied, then Complete checkout),
// "emptied-again" (SAVE20 applied, the field emptied as a person deletes it, the dialog closed and
// opened again, then Complete checkout) or "again-browser-twice" (Complete checkout, then Open in
// browser instead twice: the browser opens only at the second try).
// `window.CHECKOUT_DRIVE.code` is applied before the first Complete checkout.
(function () {
  "use strict";

  var N = window.MasterNative;
  var options = window.CHECKOUT_DRIVE || {};

  function say(text) {
    N.log("checkout-drive: " + text);
  }

  function $(id) {
    return document.getElementById(id);
  }

  function shown(element) {
    return Boolean(element && !element.hidden && element.getClientRects().length > 0);
  }

  function usable(element) {
    return shown(element) && !element.disabled;
  }

  function text(id) {
    var element = $(id);
    return shown(element) ? element.textContent.trim() : "";
  }

  function until(check, what, seconds) {
    var limit = Date.now() + (seconds || 240) * 1000;
    return new Promise(function (resolve, reject) {
      (function poll() {
        var value = check();
        if (value) resolve(value);
        else if (Date.now() > limit) reject(new Error("gave up waiting for " + what));
        else setTimeout(poll, 100);
      })();
    });
  }

  // What the person sees of the payment, said whenever it changes.
  var lastSaid = "";
  function report() {
    var dialog = $("checkout-dialog");
    var said = JSON.stringify({
      state: N.state().state,
      dialog: Boolean(dialog && dialog.open),
      box: text("qm-checkout-wait-text"),
      price: text("checkout-price"),
      error: text("checkout-error"),
      confirm: usable($("confirm-checkout")),
      inBrowser: usable($("qm-in-browser")),
      exportButton: shown($("checkout-open")),
      download: usable($("qm-download")),
      hint: text("upload-hint"),
      next: text("qm-next"),
      file: window.QuorvaneSession && window.QuorvaneSession.file ? String(window.QuorvaneSession.file.name) : "",
      goOn: usable($("continue-flow"))
    });
    if (said !== lastSaid) {
      lastSaid = said;
      say("says " + said);
    }
  }

  var lastCheckout = "";
  N.on("masterState", function (s) {
    var address = s.state === "checkout" && s.payment ? s.payment.checkoutUrl : "";
    if (address && address !== lastCheckout) say("checkout " + address);
    lastCheckout = address;
  });

  async function master(style) {
    if (style) document.querySelector('input[name="master-style"][value="' + style + '"]').click();
    await until(function () { return usable($("start-mastering")); }, "the master button");
    $("start-mastering").click();
    await until(function () { return document.body.getAttribute("data-step") === "results" && usable($("checkout-open")) &&
      N.state().state === "ready"; }, "the master", 600);
    say("mastered " + N.state().master.objectKey);
  }

  async function toCheckout() {
    await until(function () { return usable($("continue-flow")); }, "the handed-over mix to load");
    $("continue-flow").click();
    await until(function () { return document.body.getAttribute("data-step") === "settings"; }, "the settings");
    await master("");
    $("checkout-open").click();
    await until(function () { return $("checkout-dialog").open && usable($("confirm-checkout")); }, "the checkout dialog");
    if (options.code) await applyCode(options.code);
    $("confirm-checkout").click();
  }

  async function applyCode(code) {
    var before = text("discount-status");
    var details = $("discount-code").closest("details");
    if (details) details.open = true;
    $("discount-code").value = code;
    $("apply-code").click();
    await until(function () { var now = text("discount-status"); return now && now !== before && !/Applying/i.test(now); }, "the code's answer", 60);
    say("code " + JSON.stringify(code) + " applied: " + text("discount-status"));
  }

  async function whenLeftOpen() {
    await until(function () {
      var s = N.state();
      return s.state === "ready" && s.payment && s.payment.openCheckout === true && usable($("confirm-checkout"));
    }, "the checkout left open", 600);
    report(); // what the person sees now, before anything is pressed
    say("left open");
    if (options.then === "again") {
      $("confirm-checkout").click();
    } else if (options.then === "browser") {
      $("qm-in-browser").click();
    } else if (options.then === "browser-new") {
      $("qm-in-browser").click();
      await until(function () { var s = N.state(); return s.state === "checkout" && s.payment && s.payment.inBrowser; }, "the checkout in the browser", 60);
      $("close-checkout").click();
      $("new-result").click();
    } else if (options.then === "nocode-again") {
      await applyCode("");
      var quote = await N.call("master_quote", "");
      say("quoted with no code " + JSON.stringify(quote) + ", the box shows " + text("checkout-price"));
      $("confirm-checkout").click();
    } else if (options.then === "emptied-again") {
      await applyCode("SAVE20");
      var field = $("discount-code");
      field.value = "";
      field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "deleteContentBackward" }));
      await until(function () { return text("checkout-price") === "$9.00"; }, "the open checkout's price", 60).catch(function () {});
      say("code emptied: " + JSON.stringify({ price: text("checkout-price"), status: text("discount-status") }));
      $("close-checkout").click();
      $("checkout-open").click();
      await until(function () { return $("checkout-dialog").open && usable($("confirm-checkout")); }, "the checkout dialog again", 60);
      await until(function () { return text("checkout-price") === "$9.00"; }, "the open checkout's price again", 60).catch(function () {});
      say("dialog again: " + JSON.stringify({ price: text("checkout-price"), status: text("discount-status") }));
      $("confirm-checkout").click();
    } else if (options.then === "again-browser-twice") {
      var inWindow = function () { var s = N.state(); return s.state === "checkout" && s.payment && s.payment.checkoutUrl && !s.payment.inBrowser; };
      $("confirm-checkout").click();
      await until(function () { return inWindow() && usable($("qm-in-browser")); }, "the checkout in its window", 60);
      $("qm-in-browser").click();
      await until(function () { return /^Your browser did not open\./.test(text("qm-checkout-wait-text")) && usable($("qm-in-browser")); },
        "the browser's failure", 60);
      say("browser failed once");
      $("qm-in-browser").click();
      await until(function () { var s = N.state(); return s.state === "checkout" && s.payment && s.payment.inBrowser; }, "the checkout in the browser", 60);
    } else if (options.then === "new" || options.then === "remaster") {
      $("close-checkout").click();
      $(options.then === "new" ? "new-result" : "adjust-result").click();
      if (options.then === "remaster") {
        await until(function () { return document.body.getAttribute("data-step") === "settings"; }, "the settings");
        await master("Warm");
      }
    }
    say("did " + (options.then || "nothing"));
  }

  setInterval(report, 200);
  N.ready.then(async function (answer) {
    var state = answer && answer.session ? answer.session.state : "";
    say("page loaded with the session " + state);
    if (state !== "empty" || !answer.open) return;
    await toCheckout();
    await whenLeftOpen();
  }).catch(function (error) {
    say("failed " + (error && error.message ? error.message : error));
  });
})();
