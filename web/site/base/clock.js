/* QuorvaneClock: the one way the page writes a length or a position in a track, m:ss of whole
   seconds. A length counts the seconds it has completed (15.87 s reads 0:15, as a playing position
   reaches it), taken to the millisecond first, so that a length decoded a few samples short of a
   whole second (a file read again after a restore, at another rate) reads the same as the length
   that was stored. */
(function () {
  "use strict";

  function wholeSeconds(seconds) {
    var n = Number(seconds);
    if (!isFinite(n) || n <= 0) return 0;
    return Math.floor(Math.round(n * 1000) / 1000);
  }

  function length(seconds) {
    var s = wholeSeconds(seconds);
    var rest = s % 60;
    return Math.floor(s / 60) + ":" + (rest < 10 ? "0" : "") + rest;
  }

  window.QuorvaneClock = Object.freeze({ wholeSeconds: wholeSeconds, length: length });
})();
