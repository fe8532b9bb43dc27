// Page script of key-delay.js's second part, run after key-delay-probe.js in Quorvane Master's
// page: once a mix is handed over it takes away the probe's field and button and goes through the
// page to the results (settings, "Create my master"), starts playback and says where the A/B
// buttons are; then it tells through the log what the benchmark's real input does there, each
// line with the wall time (Date.now()) it was seen:
//   "bench: ab down <slot> <playing> <ms>"        a press on an A/B button reached the page
//   "bench: ab pressing <slot> <ms>"              the button took its pressed state (press feedback)
//   "bench: ab selected <slot> <ms>"              the button shows its take as the one chosen
//   "bench: ab painted <what> <ms>"               the frame painting that change ("pressing", "selected")
//   "bench: dialog summary x,y" / "bench: dialog field x,y"   the checkout dialog is open / the code box too
//   "bench: code key <key> <ms>", "bench: code input <value> <ms>", "bench: code painted <value> <ms>"
// Painted: the change sizes a probe element, whose resize observer runs in the rendering of the
// frame that paints the change.
(function () {
  "use strict";

  var N = window.MasterNative;
  if (!N) return;
  var player = window.QuorvaneAudio;
  var say = function (line) { N.log("bench: " + line); };
  var $ = function (id) { return document.getElementById(id); };
  var usable = function (element) {
    return Boolean(element && !element.hidden && !element.disabled && element.getClientRects().length > 0);
  };
  var centre = function (element) {
    var box = element.getBoundingClientRect();
    return Math.round(box.left + box.width / 2) + "," + Math.round(box.top + box.height / 2);
  };
  function until(check, what, seconds) {
    var limit = Date.now() + seconds * 1000;
    return new Promise(function (resolve, reject) {
      (function poll() {
        var value = check();
        if (value) resolve(value);
        else if (Date.now() > limit) reject(new Error("gave up waiting for " + what));
        else setTimeout(poll, 100);
      })();
    });
  }
  var playing = function () { var s = player && player.getState(); return Boolean(s && s.playing); };

  // What a frame paints: each change to be seen resizes this element.
  var marker = document.createElement("div");
  marker.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01;z-index:2147483647";
  var pending = [];
  var flip = false;
  function paintSoon(what) {
    pending.push(what);
    flip = !flip;
    marker.style.width = (flip ? 2 : 1) + "px";
  }
  new ResizeObserver(function () {
    var now = Date.now();
    var stillPressed = Boolean(document.querySelector("#compare-controls .is-pressing"));
    pending.splice(0).forEach(function (what) {
      var name = what.name === "pressing" && !stillPressed ? "pressing-gone" : what.name;
      say(what.kind + " painted " + name + " " + now);
    });
  }).observe(marker);

  function watchResults() {
    document.body.appendChild(marker);
    var controls = $("compare-controls");
    new MutationObserver(function (records) {
      var now = Date.now();
      records.forEach(function (record) {
        var button = record.target;
        var slot = button.getAttribute && button.getAttribute("data-slot");
        if (!slot) return;
        if (record.attributeName === "aria-pressed" && button.getAttribute("aria-pressed") === "true" && record.oldValue !== "true") {
          say("ab selected " + slot + " " + now);
          paintSoon({ kind: "ab", name: "selected" });
        } else if (record.attributeName === "class" && button.classList.contains("is-pressing") && !/\bis-pressing\b/.test(record.oldValue || "")) {
          say("ab pressing " + slot + " " + now);
          paintSoon({ kind: "ab", name: "pressing" });
        }
      });
    }).observe(controls, { subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ["aria-pressed", "class"] });
    document.addEventListener("pointerdown", function (event) {
      var slot = event.target && event.target.closest ? event.target.closest("#compare-controls [data-slot]") : null;
      if (slot) say("ab down " + slot.getAttribute("data-slot") + " " + playing() + " " + Date.now());
    }, true);

    var field = $("discount-code");
    field.addEventListener("keydown", function (event) { say("code key " + event.key + " " + Date.now()); }, true);
    field.addEventListener("input", function () {
      var value = field.value;
      say("code input " + (value || "-") + " " + Date.now());
      paintSoon({ kind: "code", name: value || "-" });
    }, true);

    // The dialog's code box, said when the dialog opens (its summary) and when the box is open (the field).
    var dialog = $("checkout-dialog");
    var said = "";
    setInterval(function () {
      var details = field.closest("details");
      var now = !dialog.open ? "" : details && !details.open ? "summary " + centre(details.querySelector("summary")) : usable(field) ? "field " + centre(field) : "";
      if (now && now !== said) say("dialog " + now);
      said = now;
    }, 100);
  }

  async function toResults() {
    ["bench-keys", "bench-press"].forEach(function (id) { var e = $(id); if (e) e.remove(); });
    await until(function () { return usable($("continue-flow")); }, "the mix to load", 300);
    $("continue-flow").click();
    await until(function () { return usable($("start-mastering")); }, "the settings", 60);
    $("start-mastering").click();
    await until(function () {
      return document.body.getAttribute("data-step") === "results" && usable($("checkout-open")) && usable($("compare-master"));
    }, "the results", 900);
    watchResults();
    $("audio-play").click();
    await until(playing, "playback", 60);
    await new Promise(function (resolve) { setTimeout(resolve, 3000); }); // the disc in its playback mode
    var chosen = document.querySelector('#compare-controls [aria-pressed="true"]');
    say("results ab chosen " + (chosen ? chosen.getAttribute("data-slot") : "none") +
        " original " + centre($("compare-original")) + " master " + centre($("compare-master")) +
        " export " + centre($("checkout-open")) + " play " + centre($("audio-play")));
  }

  var started = false;
  document.addEventListener("change", function (event) {
    var input = event.target;
    if (started || !input || input.id !== "original-file" || !input.files || !input.files.length) return;
    started = true;
    toResults().catch(function (error) { say("results failed " + (error && error.message ? error.message : error)); });
  }, true);
})();
