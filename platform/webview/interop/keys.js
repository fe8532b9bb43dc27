// Runs in the page's own world of every frame of the resource root's pages, before their scripts. WebKit
// hands the page its key events one at a time, each only once the page has taken the one before,
// and the page's main thread takes the next one only after the animation frame it has begun: on a
// page that draws long frames, each key (and each Shift around a capital) waited for a frame of its
// own, and a word typed quickly reached the page seconds after its last key; a press waited the same
// way, and what it changed was painted only after the page's next long frame. While keys and
// presses of a mouse button are arriving (until none has come for a moment) the page's animation
// frame callbacks wait for a later frame: the keys queued behind each other reach it at once, and
// the frame after a press paints what the press changed before the page draws again.
(function () {
  'use strict';

  var nativeRequest = window.requestAnimationFrame;
  var nativeCancel = window.cancelAnimationFrame;
  if (typeof nativeRequest !== 'function' || typeof nativeCancel !== 'function') {
    return;
  }

  // Longer than the gap between two key events WebKit hands over back to back (or a press and its
  // release), also on a busy machine; short enough that a frame after the last one is not
  // noticeably late.
  var quietAfterInputMs = 150;
  var lastInputAt = -Infinity;

  function inputArrived(event) {
    if (event.isTrusted) {
      lastInputAt = performance.now();
    }
  }
  ['keydown', 'keyup', 'pointerdown', 'pointerup'].forEach(function (type) {
    window.addEventListener(type, inputArrived, true);
  });

  // The page's frame request id -> the native request that will run it.
  var requests = new Map();
  var nextId = 1;

  function requestAnimationFrame(callback) {
    if (typeof callback !== 'function') {
      return nativeRequest.call(window, callback); // the native TypeError
    }
    var id = nextId++;
    function run(time) {
      if (performance.now() - lastInputAt < quietAfterInputMs) {
        requests.set(id, nativeRequest.call(window, run));
        return;
      }
      requests.delete(id);
      callback.call(window, time);
    }
    requests.set(id, nativeRequest.call(window, run));
    return id;
  }

  function cancelAnimationFrame(id) {
    var native = requests.get(id);
    if (native !== undefined) {
      requests.delete(id);
      nativeCancel.call(window, native);
    }
  }

  window.requestAnimationFrame = requestAnimationFrame;
  window.cancelAnimationFrame = cancelAnimationFrame;
})();
