// Page script of key-delay.js, run by Quorvane Master's --page-script start-up option (and of the
// plug-in's key_delay_benchmark, which runs it in the plug-in's page; there the lines gather in
// window.benchLines): a text field and a button laid over the page, and every key and press they
// get, told through the log as "bench: key <key> <wall ms>" and "bench: press <wall ms>" lines
// (Date.now() when the page's handler ran), and "bench: painted <wall ms>" for the frame that
// paints a press, so the benchmark can set them against the moment it sent each one.
(function () {
  "use strict";

  var N = window.MasterNative;
  var lines = window.benchLines = [];
  var say = function (line) {
    if (N) N.log(line);
    else lines.push(line);
  };
  var field = document.createElement("input");
  field.id = "bench-keys";
  field.setAttribute("autocomplete", "off");
  field.style.cssText = "position:fixed;left:40px;top:160px;width:320px;height:40px;font-size:20px;z-index:2147483647";
  var button = document.createElement("button");
  button.id = "bench-press";
  button.textContent = "press";
  button.style.cssText = "position:fixed;left:40px;top:220px;width:120px;height:40px;z-index:2147483647";
  document.body.appendChild(field);
  document.body.appendChild(button);

  field.addEventListener("keydown", function (event) {
    say("bench: key " + event.key + " " + Date.now());
  }, true);
  // A press changes the button's width; the resize observer runs in the rendering of the frame
  // that paints it: "bench: painted <wall ms>".
  var presses = 0, shownPresses = 0;
  button.addEventListener("pointerdown", function () {
    say("bench: press " + Date.now());
    presses += 1;
    button.style.width = (presses % 2 ? 124 : 120) + "px";
  }, true);
  new ResizeObserver(function () {
    if (shownPresses === presses) return;
    shownPresses = presses;
    say("bench: painted " + Date.now());
  }).observe(button);
  // The button keeps no focus: typing after a press goes on into the field.
  button.addEventListener("mousedown", function (event) { event.preventDefault(); }, true);

  (function ready() {
    if (document.body && (!N || document.body.getAttribute("data-ready") === "true")) {
      var box = field.getBoundingClientRect(), at = button.getBoundingClientRect();
      say("bench: page ready field " + Math.round(box.left + 20) + "," + Math.round(box.top + 20) +
            " button " + Math.round(at.left + 20) + "," + Math.round(at.top + 20));
    } else setTimeout(ready, 100);
  })();
})();
