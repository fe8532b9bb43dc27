/* Press feedback: a control carries the class is-pressing while a primary pointer or Space/Enter
   holds it down, so the stylesheet can answer at once; disabled controls are never marked and the
   context menu stays away from these controls. */
(function () {
  "use strict";

  var CONTROLS = "button,.button,.text-link,.file-label,summary,.style-option,.target-choice,.target-row label,.header nav a,.brand";
  var SLOP = 12;
  var pressed = null;
  var origin = null;

  function controlOf(node) {
    return node && typeof node.closest === "function" ? node.closest(CONTROLS) : null;
  }

  function isDisabled(el) {
    return el.disabled === true || el.getAttribute("aria-disabled") === "true";
  }

  function mark(el) {
    release();
    pressed = el;
    el.classList.add("is-pressing");
  }

  function release() {
    if (pressed) pressed.classList.remove("is-pressing");
    pressed = null;
    origin = null;
  }

  document.addEventListener("pointerdown", function (event) {
    if (event.button !== 0) return;
    var el = controlOf(event.target);
    if (!el || isDisabled(el) || el.querySelector("input:disabled")) return;
    mark(el);
    origin = { id: event.pointerId, x: event.clientX, y: event.clientY };
  }, { passive: true, capture: true });

  document.addEventListener("pointermove", function (event) {
    if (!pressed || !origin || event.pointerId !== origin.id) return;
    if (Math.hypot(event.clientX - origin.x, event.clientY - origin.y) > SLOP) release();
  }, { passive: true, capture: true });

  ["pointerup", "pointercancel", "dragstart"].forEach(function (type) {
    document.addEventListener(type, function () { if (origin) release(); }, { passive: true, capture: true });
  });

  document.addEventListener("keydown", function (event) {
    if (event.repeat || (event.key !== " " && event.key !== "Enter")) return;
    var el = document.activeElement;
    if (!el || typeof el.matches !== "function" || !el.matches(CONTROLS) || isDisabled(el)) return;
    mark(el);
  }, true);

  document.addEventListener("keyup", function (event) {
    if ((event.key === " " || event.key === "Enter") && pressed && !origin) release();
  }, true);

  document.addEventListener("contextmenu", function (event) {
    if (controlOf(event.target)) event.preventDefault();
  }, true);

  window.addEventListener("blur", release);
  window.addEventListener("pagehide", release);
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "hidden") release();
  });
})();
