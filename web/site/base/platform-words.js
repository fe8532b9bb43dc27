/* Platform words: what the deliverables call the computer, its file manager, the plug-in's host
   and the output it captures. A macOS build speaks of "this Mac", Finder, Logic and its Stereo
   Out; every other build of "this computer" and its folders, the master bus, and names the host
   the plug-in runs in ("your DAW" when it is not known). The native side tells the page its
   platform and host as start-up values. */
(function () {
  "use strict";

  var TABLE = {
    macos: {
      computer: "this Mac",
      savedOn: "Saved on this Mac",
      reveal: "Show in Finder",
      showFile: "shows the analyzed file in Finder",
      host: "Logic",
      Host: "Logic",
      bus: "Stereo Out",
      yourBus: "your Stereo Out"
    },
    linux: {
      computer: "this computer",
      savedOn: "Saved on this computer",
      reveal: "Show in folder",
      showFile: "shows the analyzed file in its folder",
      host: "your DAW",
      Host: "Your DAW",
      bus: "the master bus",
      yourBus: "your master bus"
    }
  };

  // The words for a platform ("macos"; anything else takes the other column) and, outside
  // macOS, the name of the host the plug-in runs in ("" when unknown).
  function words(platform, hostName) {
    var column = platform === "macos" ? TABLE.macos : TABLE.linux;
    var out = {};
    Object.keys(column).forEach(function (key) { out[key] = column[key]; });
    var name = typeof hostName === "string" ? hostName.trim() : "";
    if (column === TABLE.linux && name !== "") {
      out.host = name;
      out.Host = name;
    }
    return Object.freeze(out);
  }

  window.QuorvanePlatformWords = Object.freeze({
    TABLE: TABLE,
    words: words
  });
})();
