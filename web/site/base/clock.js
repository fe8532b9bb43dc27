/* QuorvaneClock: the one way the page writes a length or a position in a track, m:ss of whole
   seconds. A length counts the seconds it has completed (15.87 s reads 0:15, as a playing position
   reaches it), taken to the nearest 50 ms first, so that a length decoded a codec frame or two
   short of a whole second (an AAC decode about 1,000 samples short of 75 s, a file read again
   after a restore at another rate) reads as that second. */
(function () {
  "use strict";

  function wholeSeconds(seconds) {
    var n = Number(seconds);
    if (!isFinite(n) || n <= 0) return 0;
    return Math.floor(Math.round(n * 20) / 20);
  }

  function length(seconds) {
    var s = wholeSeconds(seconds);
    var rest = s % 60;
    return Math.floor(s / 60) + ":" + (rest < 10 ? "0" : "") + rest;
  }

  window.QuorvaneClock = Object.freeze({ wholeSeconds: wholeSeconds, length: length });
})();
