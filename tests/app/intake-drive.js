// Page script of the intake journey test (IntakeJourneyTests.cpp), run by Quorvane Master's
// --page-script start-up option: every mix handed over to the running application (a second
// launch) is taken through the page as a person would: read, settings, "Create my master", the
// results; there both takes of the A/B must play (each one's position moving) and the track card
// names the mix's channels. Each mix ends in one log line: "intake: done <name> · <card>" or
// "intake: failed <name> · <reason>"; then the page returns to the upload step for the next one.
(function () {
  "use strict";

  var N = window.MasterNative;
  var player = window.QuorvaneAudio;

  function say(text) {
    N.log("intake: " + text);
  }

  function $(id) {
    return document.getElementById(id);
  }

  function step() {
    return document.body.getAttribute("data-step");
  }

  function usable(element) {
    return Boolean(element && !element.hidden && !element.disabled && element.getClientRects().length > 0);
  }

  function error() {
    return $("studio-error") ? $("studio-error").textContent.trim() : "";
  }

  function until(check, what, seconds) {
    var limit = Date.now() + seconds * 1000;
    return new Promise(function (resolve, reject) {
      (function poll() {
        var value;
        try {
          value = check();
        } catch (failure) {
          reject(failure);
          return;
        }
        if (value) resolve(value);
        else if (Date.now() > limit) reject(new Error("gave up waiting for " + what));
        else setTimeout(poll, 100);
      })();
    });
  }

  function failWithError() {
    var text = error();
    if (text) throw new Error(text);
  }

  // A person listens to one take on the results: presses its button ("▷ Original", "▷ Master"),
  // and presses play again whenever the preview (1 s for a 2-s mix) ends before a quarter of a
  // second of it was heard. The take plays once the page's own state shows it selected and playing
  // with its position a quarter of a second on.
  async function listenTo(slot) {
    var heard = false;
    var from = null;
    var unsubscribe = player.subscribe(function (state) {
      if (state.selected !== slot || !state.playing) {
        from = null;
      } else if (from === null || state.currentTime < from) {
        from = state.currentTime;
      } else if (state.currentTime >= from + 0.25) {
        heard = true;
      }
    });
    var pressed = Date.now();
    try {
      $("compare-" + slot).click();
      await until(function () {
        failWithError();
        if (heard) return true;
        var state = player.getState();
        if (state.selected === slot && !state.playing && Date.now() - pressed > 1000 && usable($("audio-play"))) {
          pressed = Date.now();
          $("audio-play").click();
        }
        return false;
      }, slot + " playing", 120);
    } finally {
      unsubscribe();
    }
  }

  async function walk(name) {
    await until(function () { failWithError(); return usable($("continue-flow")); }, "the mix to load", 300);
    var card = $("source-meta").textContent.trim();
    $("continue-flow").click();
    await until(function () { return usable($("start-mastering")); }, "the settings", 60);
    $("start-mastering").click();
    await until(function () {
      if (step() !== "processing" && step() !== "results") failWithError();
      return step() === "results" && usable($("checkout-open"));
    }, "the results", 600);
    if (!player.getState().canCompare) throw new Error("no A/B on the results");
    await listenTo("original");
    await listenTo("master");
    if (player.getState().playing) $("audio-play").click();
    say("done " + name + " \u00b7 " + card);
  }

  var queue = Promise.resolve();
  var seen = 0;

  function take(name) {
    seen += 1;
    queue = queue.then(function () {
      return walk(name).catch(function (failure) {
        say("failed " + name + " \u00b7 " + (failure && failure.message ? failure.message : failure));
      }).then(function () {
        player.pause();
        var again = $("new-result");
        if (usable(again)) again.click();
        if ($("studio-error")) $("studio-error").textContent = "";
        return until(function () { return step() === "upload"; }, "the upload step", 60).catch(function () {});
      });
    });
  }

  // The journey's file input receives every handed-over mix; its name says which row it is.
  document.addEventListener("change", function (event) {
    var input = event.target;
    if (!input || input.id !== "original-file" || !input.files || !input.files.length) return;
    take(input.files[0].name);
  }, true);

  // This script starts a moment after the page (at the start, or when the page loads again after
  // its web process ended): a mix handed over meanwhile may already be with the journey, read, or
  // still being read (its change came before this script listened); that one is named once it is read.
  function journeyReads() {
    var label = document.querySelector("label.file-label");
    return Boolean(label && label.classList.contains("reading"));
  }

  function takeHeld() {
    var held = window.QuorvaneSession && window.QuorvaneSession.file;
    if (held && held.name) take(held.name);
    else say("failed a mix read before this script started \u00b7 " + (error() || "it was not loaded"));
  }

  var held = window.QuorvaneSession && window.QuorvaneSession.file;
  var readingAtStart = journeyReads();
  say("started " + (held ? "with a mix read" : readingAtStart ? "while a mix is read" : "empty"));
  if (held && held.name) take(held.name);
  else if (readingAtStart) until(function () { return !journeyReads(); }, "the mix being read", 300).then(takeHeld, takeHeld);

  (function ready() {
    if (document.body && document.body.getAttribute("data-ready") === "true") say("ready");
    else setTimeout(ready, 100);
  })();
})();
