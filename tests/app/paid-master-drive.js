// Page script of the paid-master tests (start-up option --page-script; it runs at each page load).
// On a page that loads with an empty session and a handed-over mix, it takes the mix to a master
// through the page's native functions and pays: with a free code (no checkout window), or, when
// the test put `window.PAID_DRIVE = { pay: "checkout" }` in front, up to the checkout window,
// where the test pays on the stand-in; with `download: true` it then opens the save panel. On a
// page that shows a paid master (the web process ended, or a new start brought it back), it waits
// for "Download master" and presses it as a person would; with `each: true` it does so for every
// paid master shown in turn. Each step goes to the log as
// "paid-drive: ..."; the save panel is answered by the test.
(function () {
  "use strict";

  var N = window.MasterNative;
  var options = window.PAID_DRIVE || {};

  function say(text) {
    N.log("paid-drive: " + text);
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

  function session(predicate) {
    return N.waitFor(function (s) {
      if (s.error) throw new Error("the session says: " + s.error);
      return predicate(s) ? s : undefined;
    });
  }

  async function toPaid(open) {
    var used = await N.call("master_useImport", open.id);
    if (!used || used.ok !== true) throw new Error("the mix was refused: " + JSON.stringify(used));
    await session(function (s) { return s.state === "loaded"; });
    await N.call("master_setSettings", { style: "Warm", target: -13, width: 50, low: 50, clarity: 50 });
    await N.call("master_start");
    await session(function (s) { return s.state === "ready" && s.master && s.master.objectKey; });
    say("mastered");
    if (options.pay === "checkout") {
      await N.call("master_checkout", "");
      var s = await session(function (now) { return now.state === "checkout" && now.payment && now.payment.checkoutUrl; });
      say("checkout " + s.payment.checkoutUrl);
      return;
    }
    await N.call("master_checkout", "FREEMASTER");
    await session(function (now) { return now.state === "paid"; });
    say("paid");
    if (options.download) {
      say("save panel");
      var answer = await N.call("master_download");
      say("download " + JSON.stringify(answer));
    }
  }

  function paidKey() {
    var s = N.state();
    return s.state === "paid" && s.master && s.master.objectKey ? s.master.objectKey : "";
  }

  // With `each: true`, every paid master the page shows in turn is saved, not only the first.
  async function download() {
    var done = {};
    do {
      await until(function () {
        return document.body.getAttribute("data-step") === "results" && usable(document.getElementById("qm-download")) &&
          paidKey() && !done[paidKey()];
      }, "the paid master with its download button", 240);
      done[paidKey()] = true;
      say("download shown " + document.getElementById("export-copy").textContent);
      document.getElementById("qm-download").click();
      say("save panel");
      var saved = await session(function (s) { return s.state === "delivered" && s.delivery && s.delivery.savedPath; });
      say("saved " + saved.delivery.savedPath);
    } while (options.each);
  }

  N.ready.then(async function (answer) {
    var state = answer && answer.session ? answer.session.state : "";
    say("page loaded with the session " + state);
    if (state === "empty" && answer.open) await toPaid(answer.open);
    else await download(); // a paid master shown again, now or once native has it back
  }).catch(function (error) {
    say("failed " + (error && error.message ? error.message : error));
  });
})();
