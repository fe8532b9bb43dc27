/* QuorvaneControlLights: the light around the calls to action (a rim and a sweep the stylesheet
   animates, sized to the button's diagonal, paused off screen) and the short pulse on a chosen
   mastering style or loudness target. refresh() decorates what is new in the document. */
(function () {
  "use strict";

  var CTA = 'a.button[href="/master"], #start-mastering, #compare-master, #continue-flow';
  var PULSE_GROUPS = { "master-style": true, "loudness-target": true };
  var PULSE_MS = 850;

  var motionQuery = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
  var pulses = new Map();
  var decorated = new Set();

  function reduced() {
    return !!(motionQuery && motionQuery.matches);
  }

  function endPulse(group, only) {
    var record = pulses.get(group);
    if (!record || (only && record !== only)) return;
    pulses.delete(group);
    clearTimeout(record.timer);
    if (record.el.parentNode) record.el.parentNode.removeChild(record.el);
  }

  function endAllPulses() {
    Array.from(pulses.keys()).forEach(function (group) { endPulse(group); });
  }

  function onChange(event) {
    var input = event.target;
    if (!event.isTrusted || !input || input.type !== "radio" || !input.checked || !PULSE_GROUPS[input.name]) return;
    var group = input.name;
    endPulse(group);
    if (reduced()) return;
    var choice = input.closest(".style-option,.target-choice,.target-row label,label") || input.parentElement;
    if (!choice) return;
    var el = document.createElement("span");
    el.className = "choice-selection-pulse";
    el.setAttribute("aria-hidden", "true");
    choice.appendChild(el);
    var record = { el: el, timer: 0 };
    record.timer = setTimeout(function () { endPulse(group, record); }, PULSE_MS);
    el.addEventListener("animationend", function () { endPulse(group, record); }, { once: true });
    pulses.set(group, record);
  }

  function setDiameter(el) {
    var width = el.offsetWidth;
    var height = el.offsetHeight;
    if (!(width > 0 && height > 0)) return;
    var value = Math.ceil(Math.hypot(width + 2, height + 2)) + 2 + "px";
    if (el.style.getPropertyValue("--cta-compositor-diameter") !== value) el.style.setProperty("--cta-compositor-diameter", value);
  }

  var sizes = typeof ResizeObserver === "function" ? new ResizeObserver(function (entries) {
    entries.forEach(function (entry) { setDiameter(entry.target); });
  }) : null;

  var sight = typeof IntersectionObserver === "function" ? new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) {
      var value = entry.isIntersecting ? "true" : "false";
      if (entry.target.getAttribute("data-light-visible") !== value) entry.target.setAttribute("data-light-visible", value);
    });
  }, { rootMargin: "40px" }) : null;

  function part(name) {
    var el = document.createElement("span");
    el.className = name;
    el.setAttribute("aria-hidden", "true");
    return el;
  }

  function decorate(el) {
    if (decorated.has(el)) return;
    decorated.add(el);
    el.appendChild(part("cta-compositor-rim"));
    el.appendChild(part("cta-compositor-sweep"));
    el.classList.add("cta-compositor");
    el.setAttribute("data-light-visible", "false");
    setDiameter(el);
    if (sizes) sizes.observe(el);
    if (sight) sight.observe(el);
  }

  function refresh() {
    endAllPulses();
    decorated.forEach(function (el) {
      if (el.isConnected) return;
      decorated.delete(el);
      if (sizes) sizes.unobserve(el);
      if (sight) sight.unobserve(el);
    });
    Array.prototype.forEach.call(document.querySelectorAll(CTA), decorate);
  }

  document.addEventListener("change", onChange, true);
  if (motionQuery) {
    var onMotion = function () { if (motionQuery.matches) endAllPulses(); };
    if (typeof motionQuery.addEventListener === "function") motionQuery.addEventListener("change", onMotion);
    else if (typeof motionQuery.addListener === "function") motionQuery.addListener(onMotion);
  }
  window.addEventListener("pagehide", endAllPulses);
  refresh();

  window.QuorvaneControlLights = Object.freeze({ refresh: refresh });
})();
