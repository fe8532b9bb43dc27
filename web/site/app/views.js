/* Markup builders of the studio's processing stage and results: the processing view
   (QuorvaneProcessViews.meters), the master's ready card and its result parts (QuorvaneReadyViews),
   the analysis report (QuorvaneReportViews.orbit and its parts) and the issue sketches
   (QuorvaneIssueSketches). Each builder takes a plain model and returns markup text; every text
   that comes from outside (file names, service texts, saved results) is escaped, and every number
   written into an attribute or a custom property is forced finite first. Builders never throw on
   partial data. */
(function () {
  "use strict";

  // ---------------------------------------------------------------- text helpers

  var ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" };

  function esc(value) {
    if (value === null || value === undefined) return "";
    return String(value).replace(/[&<>"']/g, function (c) { return ENTITIES[c]; });
  }

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function clamp01(value) {
    return finite(value) ? clamp(value, 0, 1) : 0;
  }

  // A number for an attribute or custom property: finite, with the given decimals.
  function fixed(value, decimals) {
    return (finite(value) ? value : 0).toFixed(decimals);
  }

  function text(value) {
    return typeof value === "string" ? value : value === null || value === undefined ? "" : String(value);
  }

  // Numbers with a true minus sign and no rounding; "—" when not a number.
  function signed(value) {
    var n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
    if (!isFinite(n)) return "—";
    return (n < 0 ? "−" : "") + String(Math.abs(n));
  }

  function clock(seconds) {
    return window.QuorvaneClock.length(seconds);
  }

  function list(value) {
    return Array.isArray(value) ? value : [];
  }

  function copy() {
    var c = window.QuorvaneCopy;
    return c && typeof c === "object" ? c : null;
  }

  // ---------------------------------------------------------------- icons (24 x 24 line art)

  function svg(body, extra) {
    return "<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\" focusable=\"false\"" + (extra || "") + ">" + body + "</svg>";
  }

  var METRIC_ICONS = {
    "Loudness": "<path d=\"M4 15v-6M8 18V6M12 20V4M16 17V7M20 14v-4\"/>",
    "Dynamics": "<path d=\"M3 12h3l2-6 4 12 3-9 2 3h4\"/>",
    "Stereo": "<circle cx=\"9\" cy=\"12\" r=\"5\"/><circle cx=\"15\" cy=\"12\" r=\"5\"/>",
    "Low end": "<path d=\"M3 15c3 0 3-7 6-7s3 10 6 10 3-5 6-5\"/><path d=\"M3 20h18\"/>",
    "Tone": "<path d=\"M4 18c3-11 13-11 16 0\"/><path d=\"M12 18V9\"/>",
    "Energy": "<path d=\"M13 3 5 14h6l-1 7 8-11h-6z\"/>",
    "Presence": "<rect x=\"9\" y=\"3\" width=\"6\" height=\"11\" rx=\"3\"/><path d=\"M6 11a6 6 0 0 0 12 0M12 17v4\"/>",
    "Highs": "<path d=\"M12 3v4M12 17v4M3 12h4M17 12h4M6.5 6.5l2.5 2.5M15 15l2.5 2.5M6.5 17.5 9 15M15 9l2.5-2.5\"/>"
  };
  var CHECK = "<path d=\"m5 12.5 4.5 4.5L19 7.5\"/>";

  function metricIcon(label) {
    var key = label === "Stereo image" ? "Stereo" : label;
    return svg(Object.prototype.hasOwnProperty.call(METRIC_ICONS, key) ? METRIC_ICONS[key] : METRIC_ICONS.Presence);
  }

  // ---------------------------------------------------------------- processing view "meters"

  var PROCESS_ICONS = {
    Analysis: { icons: ["Dynamics", "Stereo", "Tone", "Loudness", "Energy", "Presence"], families: ["level", "space", "tone", "level", "drive", "space"] },
    Mastering: { icons: ["Presence", "Tone", "Dynamics", "Stereo", "Loudness"], families: ["level", "tone", "level", "space", "drive"] }
  };

  function processTable(kind) {
    return PROCESS_ICONS[kind === "Mastering" ? "Mastering" : "Analysis"];
  }

  // The progress model for p (clamped to 0..1) over the model's steps.
  function progressOf(model, p) {
    var steps = list(model && model.steps);
    var details = list(model && model.details);
    var n = steps.length;
    var q = finite(p) ? clamp(p, 0, 1) : 0;
    var count = Math.min(n, Math.floor(q * n));
    var done = count >= n;
    return {
      n: n,
      count: count,
      charge: clamp(q * n - count, 0, 1),
      done: done,
      label: done ? "Every detail, connected." : text(steps[count]),
      detail: done ? "" : text(details[count])
    };
  }

  function metersMarkup(model) {
    var m = model || {};
    var kind = m.kind === "Mastering" ? "Mastering" : "Analysis";
    var table = processTable(kind);
    var details = list(m.details);
    var rows = list(m.steps).map(function (title, i) {
      var icon = table.icons[i % table.icons.length];
      var family = table.families[i % table.families.length];
      return "<li class=\"pm-row\" data-check=\"" + i + "\" data-state=\"waiting\" data-family=\"" + family + "\" style=\"--fill:0\">" +
        "<span class=\"pm-icon\">" + metricIcon(icon) + svg(CHECK, " class=\"pm-check\"") + "</span>" +
        "<span class=\"pm-title\">" + esc(title) + "</span>" +
        "<span class=\"pm-pct\">00%</span>" +
        "<span class=\"pm-bar\"><span class=\"pm-fill\"></span><span class=\"pm-glow\"></span><span class=\"pm-tip\"></span></span>" +
        "<p class=\"pm-sub\">" + esc(details[i]) + "</p></li>";
    }).join("");
    return "<section id=\"processing-stage\" class=\"flow-surface processing-surface pv pv-meters\" style=\"--p:0;--charge:0\"" +
      " data-done=\"false\" aria-label=\"" + esc(kind) + "\">" +
      "<div class=\"pv-head\"><p class=\"pv-kicker\">THE QUORVANE TOUCH</p>" +
      "<p class=\"pv-count\"><span class=\"pv-percent\">0</span><small>%</small></p></div>" +
      "<div class=\"pv-rail\" role=\"progressbar\" aria-label=\"" + esc(kind + " progress") + "\" aria-valuemin=\"0\" aria-valuemax=\"100\" aria-valuenow=\"0\"></div>" +
      "<ol class=\"pm-list\">" + rows + "</ol>" +
      "<p id=\"job-phase\" class=\"sr-only\" role=\"status\">Listening to your mix</p>" +
      "<div class=\"pv-foot\"><p class=\"pv-hint\">" + esc(m.hint) + "</p>" +
      "<button id=\"cancel-flow\" class=\"plain-action\" type=\"button\">Cancel</button></div></section>";
  }

  function pct(fill) {
    var v = Math.round(100 * clamp01(fill));
    return (v < 10 ? "0" : "") + v + "%";
  }

  function setText(el, value) {
    if (el && el.textContent !== value) el.textContent = value;
  }

  function setAttr(el, name, value) {
    if (el && el.getAttribute(name) !== value) el.setAttribute(name, value);
  }

  // Brings the stage (default: the document's processing stage) to progress p.
  function metersUpdate(model, p, stage) {
    var result = progressOf(model, p);
    var root = stage || (typeof document !== "undefined" ? document.getElementById("processing-stage") : null);
    if (!root) return result;
    var q = finite(p) ? clamp(p, 0, 1) : 0;
    root.style.setProperty("--p", fixed(q, 4));
    root.style.setProperty("--charge", fixed(result.charge, 4));
    var percent = String(Math.round(100 * q));
    setText(root.querySelector(".pv-percent"), percent);
    setAttr(root.querySelector(".pv-rail"), "aria-valuenow", percent);
    var rows = root.querySelectorAll(".pm-row");
    if (root.getAttribute("data-count") !== String(result.count)) {
      root.setAttribute("data-count", String(result.count));
      root.setAttribute("data-done", result.done ? "true" : "false");
      Array.prototype.forEach.call(rows, function (row, i) {
        row.setAttribute("data-state", i < result.count ? "done" : i === result.count ? "active" : "waiting");
      });
    }
    Array.prototype.forEach.call(rows, function (row, i) {
      var fill = i < result.count ? 1 : i === result.count ? result.charge : 0;
      row.style.setProperty("--fill", fixed(fill, 3));
      setText(row.querySelector(".pm-pct"), pct(fill));
    });
    return result;
  }

  window.QuorvaneProcessViews = {
    meters: { markup: metersMarkup, update: metersUpdate, progress: progressOf }
  };

  // ---------------------------------------------------------------- the ready card "halo"

  var STYLE_MARKS = { Balanced: "BALANCED", Warm: "SMOOTH", Punchy: "DYNAMIC", Club: "WEIGHTED", Open: "AIRY" };
  var NAME_EXTENSION = /\.([A-Za-z0-9]{2,5})$/;

  function trackTitle(name) {
    var n = text(name).replace(/\.[A-Za-z0-9]+$/, "").trim();
    return n || "Your track";
  }

  // The ready view model of a stored master result.
  function readyModel(result) {
    var r = result && typeof result === "object" ? result : {};
    var s = r.settings && typeof r.settings === "object" ? r.settings : {};
    var c = copy();
    var style = typeof s.style === "string" && s.style !== "" ? s.style : "Balanced";
    var target = c && typeof c.target === "function" ? c.target(s.target) : null;
    var tags = list(r.tags).filter(function (t) { return typeof t === "string" && t !== ""; });
    var notes = list(r.loudnessNotes).filter(function (t) { return typeof t === "string" && t !== ""; });
    var width = typeof s.width === "number" ? s.width : Number(s.width);
    return {
      s: s,
      result: r,
      profile: [target ? target.profile : "", target ? target.profileNote : ""],
      title: trackTitle(r.name),
      kicker: typeof r.masterName === "string" && r.masterName !== "" ? r.masterName : style + " Smart Master",
      notes: notes.length ? notes : ["Preserved punch and dynamics", "Smart loudness shaping for your mix"],
      marks: tags.length ? tags.map(function (t) { return t.toUpperCase(); })
        : [Object.prototype.hasOwnProperty.call(STYLE_MARKS, style) ? STYLE_MARKS[style] : "BALANCED", width >= 60 ? "OPEN" : "FOCUSED"]
    };
  }

  var DIAL_R = 54;
  var DIAL_C = 2 * Math.PI * DIAL_R;
  var DIAL_TRACK = 240 / 360 * DIAL_C;

  function haloMarkup(model) {
    var m = model || {};
    var s = m.s && typeof m.s === "object" ? m.s : {};
    var r = m.result && typeof m.result === "object" ? m.result : {};
    var target = typeof s.target === "number" ? s.target : Number(s.target);
    var x = finite(target) ? clamp((target + 18) / 12, 0, 1) : 0;
    var filled = x * DIAL_TRACK;
    var style = typeof s.style === "string" && s.style !== "" ? s.style : "Balanced";
    var c = copy();
    var row = c && typeof c.style === "function" ? c.style(style) : null;
    if (row && row.id !== style) row = null;
    var ext = NAME_EXTENSION.exec(text(r.name));
    var source = ext ? "SOURCE · " + ext[1].toUpperCase() : text(m.kicker);
    var profile = list(m.profile);
    var marks = ["TRANSIENT-SAFE"].concat(list(m.marks).slice(0, 3));
    var arc = filled > 0 ? "<circle class=\"gauge-glow\" cx=\"70\" cy=\"66\" r=\"54\" stroke-dasharray=\"" + fixed(filled, 3) + " " + fixed(DIAL_C, 3) + "\"/>" +
      "<circle class=\"gauge-arc\" cx=\"70\" cy=\"66\" r=\"54\" stroke=\"url(#rd-gauge)\" stroke-dasharray=\"" + fixed(filled, 3) + " " + fixed(DIAL_C, 3) + "\"/>" : "";
    return "<section class=\"master-ready rd\" style=\"--pos:" + fixed(x, 3) + "\" aria-labelledby=\"result-heading\">" +
      "<div class=\"rd-copy\"><p class=\"rd-kicker\">" + esc(m.kicker) + "</p><h2 id=\"result-heading\">Your master is ready.</h2>" +
      "<p>Smart mastering tuned for punch, clarity and your loudness goal.</p></div>" +
      "<div class=\"rd-ring\" role=\"img\" aria-label=\"" + esc("Loudness target " + signed(target) + " LUFS") + "\">" +
      "<svg viewBox=\"0 0 140 110\" aria-hidden=\"true\" focusable=\"false\"><defs><linearGradient id=\"rd-gauge\" gradientUnits=\"userSpaceOnUse\" x1=\"16\" y1=\"120\" x2=\"124\" y2=\"12\">" +
      "<stop class=\"gauge-stop-a\" offset=\"0\"/><stop class=\"gauge-stop-b\" offset=\".5\"/><stop class=\"gauge-stop-c\" offset=\"1\"/></linearGradient></defs>" +
      "<g transform=\"rotate(150 70 66)\"><circle class=\"gauge-ticks\" cx=\"70\" cy=\"66\" r=\"62\" pathLength=\"240\" stroke-dasharray=\"1 19\"/>" +
      "<circle class=\"gauge-track\" cx=\"70\" cy=\"66\" r=\"54\" stroke-dasharray=\"" + fixed(DIAL_TRACK, 3) + " " + fixed(DIAL_C, 3) + "\"/>" + arc + "</g></svg>" +
      "<div class=\"rd-target\"><span class=\"rd-target-value\">" + esc(signed(target)) + "</span><span class=\"rd-target-label\">LUFS TARGET</span></div>" +
      "<div class=\"rd-scale-ends\" aria-hidden=\"true\"><span>−18</span><span>−6</span></div></div>" +
      "<div class=\"rd-foot\"><div class=\"rd-facts\">" +
      "<div class=\"rd-fact\"><h4>TRACK</h4><strong>" + esc(m.title) + "</strong><p>" + esc(source) + "</p></div>" +
      "<div class=\"rd-fact\"><h4>LOUDNESS PROFILE</h4><strong>" + esc(profile[0]) + "</strong><p>" + esc(profile[1]) + "</p></div>" +
      "<div class=\"rd-fact\"><h4>CHARACTER</h4><strong>" + esc(style) + "</strong>" +
      (row ? "<p>" + esc(row.tagline) + "</p><p>" + esc(row.summary) + "</p><p>" + esc(list(row.tags).join(" · ")) + "</p>" : "") + "</div></div>" +
      "<div class=\"rd-protect\"><h4>What we protected</h4><ul class=\"rd-checks\">" +
      list(m.notes).map(function (n) { return "<li>" + esc(n) + "</li>"; }).join("") + "</ul>" +
      "<ul class=\"rd-marks\" aria-label=\"Protection\">" + marks.map(function (k) { return "<li>" + esc(k) + "</li>"; }).join("") + "</ul></div></div></section>";
  }

  // ---------------------------------------------------------------- master results: comparison, summary, export

  var ROW_FAMILY = { "Loudness": "level", "Dynamics": "level", "Stereo image": "space", "Stereo": "space", "Low end": "space",
    "Presence": "drive", "Highs": "tone", "Tone": "tone" };
  var ROW_TONE = { "Loudness": "neutral", "Dynamics": "coral", "Stereo": "blue", "Stereo image": "blue", "Low end": "violet",
    "Presence": "amber", "Tone": "amber", "Energy": "coral", "Highs": "blue" };
  var FAMILIES = ["level", "space", "tone", "drive"];

  function own(table, key) {
    return typeof key === "string" && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  }

  function comparisonBar(pos) {
    var p = pos && typeof pos === "object" ? pos : {};
    if (!finite(p.before) || !finite(p.after)) return "<div class=\"cmp-track\"></div>";
    var a = clamp(p.before, 0, 1);
    var b = clamp(p.after, 0, 1);
    var label = "Original at " + Math.round(100 * a) + " percent of the scale, master at " + Math.round(100 * b);
    return "<div class=\"cmp-track\" role=\"img\" aria-label=\"" + esc(label) + "\" style=\"--a:" + fixed(a, 3) + ";--b:" + fixed(b, 3) +
      ";--lo:" + fixed(Math.min(a, b), 3) + ";--hi:" + fixed(Math.max(a, b), 3) + "\"></div>";
  }

  function cell(value, detail) {
    return "<span>" + esc(value) + "</span>" + (detail === undefined || detail === null || detail === "" ? "" : "<small>" + esc(detail) + "</small>");
  }

  function comparisonMarkup(rows) {
    var items = list(rows).filter(function (r) { return r && typeof r === "object"; });
    if (!items.length) return "";
    return "<section class=\"sound-comparison cmp\" aria-labelledby=\"cmp-heading\"><div class=\"cmp-top\">" +
      "<p class=\"eyebrow\">THE SOUND, SIDE BY SIDE</p><h3 id=\"cmp-heading\">A closer listen.</h3><span class=\"cmp-chip\">SOUND PROFILE</span></div>" +
      "<table class=\"cmp-table\"><thead><tr class=\"cmp-head\"><th scope=\"col\"><span class=\"sr-only\">Measure</span></th>" +
      "<th scope=\"col\" class=\"cmp-original\">ORIGINAL</th><th scope=\"col\" colspan=\"2\" class=\"cmp-master\"><span class=\"cmp-dot\"></span>Master</th></tr></thead><tbody>" +
      items.map(function (r) {
        var label = text(r.label);
        var family = FAMILIES.indexOf(r.family) >= 0 ? r.family : own(ROW_FAMILY, label) || "drive";
        return "<tr class=\"cmp-row\" data-family=\"" + family + "\"><th scope=\"row\" class=\"cmp-q\"><span class=\"cmp-icon\" data-tone=\"" +
          (own(ROW_TONE, label) || "neutral") + "\">" + metricIcon(label) + "</span>" + esc(label) + "</th>" +
          "<td class=\"cmp-before\">" + cell(r.before, r.beforeDetail) + "</td><td class=\"cmp-bar\">" + comparisonBar(r.pos) + "</td>" +
          "<td class=\"cmp-after\">" + cell(r.after, r.afterDetail) + "</td></tr>";
      }).join("") + "</tbody></table></section>";
  }

  function percentOf(value) {
    var n = typeof value === "number" ? value : Number(value);
    return finite(n) ? n : 0;
  }

  function summaryMarkup(settings) {
    var s = settings && typeof settings === "object" ? settings : {};
    var style = typeof s.style === "string" && s.style !== "" ? s.style : "Balanced";
    var chips = [["Width", s.width, "Stereo"], ["Low end", s.low, "Low end"], ["Clarity", s.clarity, "Presence"]].map(function (chip) {
      var v = percentOf(chip[1]);
      return "<span class=\"recipe-chip\" style=\"--fill:" + fixed(clamp(v, 0, 100), 3) + "%\">" + metricIcon(chip[2]) +
        esc(chip[0]) + " " + esc(String(v)) + "%</span>";
    }).join("");
    return "<section class=\"master-summary\" aria-label=\"Your settings\">" +
      "<div class=\"sum-item\"><span class=\"sum-label\">CHARACTER</span><span class=\"sum-value\">" + esc(style) + "</span></div>" +
      "<div class=\"sum-item\"><span class=\"sum-label\">TARGET</span><span class=\"sum-value\">" + esc(signed(s.target)) + " LUFS</span></div>" +
      "<div class=\"sum-wide\"><button id=\"adjust-result\" class=\"button small\" type=\"button\"><span>Adjust<span class=\"sum-extra\"> settings</span></span> <span aria-hidden=\"true\">↗</span></button></div>" +
      "<div class=\"master-recipe\">" + chips + "</div></section>";
  }

  var EXPORT_MARK = "<path d=\"M12 4v11M7 10l5 5 5-5M5 19h14\"/>";

  function exportMarkup(paid) {
    var c = copy();
    var strings = c && c.STRINGS ? c.STRINGS : {};
    return "<section class=\"export-card\" aria-labelledby=\"export-heading\"><span class=\"export-mark\">" + svg(EXPORT_MARK) + "</span>" +
      "<p class=\"eyebrow\">YOUR RELEASE</p><h3 id=\"export-heading\">Take it with you.</h3>" +
      "<p id=\"export-copy\">" + esc(paid ? strings.exportReady : strings.exportUnpaid) + "</p>" +
      (paid ? "" : "<button id=\"checkout-open\" class=\"button primary\" type=\"button\">Export · $9.00</button>") +
      "<p id=\"export-status\" role=\"status\"></p></section>";
  }

  function linksMarkup(label) {
    return "<div class=\"result-links\"><button id=\"new-result\" class=\"plain-action text-link\" type=\"button\">← " + esc(label) + "</button></div>";
  }

  // The master's results, in order: the ready card, the comparison, the settings summary, the export
  // card and the links.
  function masterResults(result, paid) {
    var r = result && typeof result === "object" ? result : {};
    var c = copy();
    var newMaster = c && c.STRINGS ? c.STRINGS.newMaster : "New master";
    return haloMarkup(readyModel(r)) + comparisonMarkup(r.comparison) + summaryMarkup(r.settings) + exportMarkup(!!paid) + linksMarkup(newMaster);
  }

  window.QuorvaneReadyViews = {
    halo: haloMarkup,
    model: readyModel,
    comparison: comparisonMarkup,
    summary: summaryMarkup,
    exportCard: exportMarkup,
    links: linksMarkup,
    master: masterResults,
    title: trackTitle,
    signed: signed,
    clock: clock,
    escape: esc
  };

  // ---------------------------------------------------------------- issue sketches

  // A 300 x 150 drawing: floor grid, ghost line (before), wash, the signal line with its depth
  // shadow, light points; the moving part carries one of the sketch-* animation classes.
  function path(fn, from, to) {
    var d = "";
    for (var x = from; x <= to; x += 5) d += (x === from ? "M" : "L") + x + " " + fn(x).toFixed(1);
    return d;
  }

  function bump(x, centre, width, height) {
    var u = (x - centre) / width;
    return height * Math.exp(-u * u);
  }

  var GRID = "<path class=\"sketch-grid\" d=\"M0 130H300M0 100H300M0 70H300M0 40H300M50 20V140M100 20V140M150 20V140M200 20V140M250 20V140\"/>";

  function drawing(ghost, line, motion, glints) {
    var wash = line + "L300 140L0 140Z";
    return GRID + "<path class=\"sketch-ghost\" d=\"" + ghost + "\"/>" +
      "<g class=\"" + motion + "\"><path class=\"sketch-wash\" d=\"" + wash + "\"/><path class=\"sketch-shadow\" d=\"" + line + "\"/>" +
      "<path class=\"sketch-line\" d=\"" + line + "\"/></g>" +
      (glints || []).map(function (g, i) {
        return "<circle class=\"sketch-glint sketch-flash\" style=\"--i:" + i + "\" cx=\"" + g[0] + "\" cy=\"" + g[1] + "\" r=\"2.4\"/>";
      }).join("");
  }

  function hits(x, height, sharp) {
    var y = 0;
    for (var c = 30; c < 300; c += 60) {
      var u = x - c;
      if (u >= 0 && u < 40) y += height * (sharp ? Math.exp(-u / 7) : Math.sin(Math.PI * u / 40) * 0.8);
    }
    return y;
  }

  var SKETCH_ROWS = [
    ["level", "Loudness", "More level before the limiter. Peaks stay under the ceiling.",
      "Illustration of the overall level rising toward a fixed ceiling while the peaks stay below it. This is not your track’s waveform.",
      function () {
        return drawing(path(function (x) { return 112 - 14 * Math.abs(Math.sin(x / 13)); }, 0, 300),
          path(function (x) { return 82 - 30 * Math.abs(Math.sin(x / 13)) * 0.9; }, 0, 300), "sketch-level",
          [[60, 32], [160, 32], [250, 32]]) + "<path class=\"sketch-ghost\" d=\"M0 28H300\"/>";
      }],
    ["release", "Dynamics", "Less squeeze. Let the peaks breathe again.",
      "Illustration of a flattened, over-limited line regaining its peaks and movement. This is not your track’s waveform.",
      function () {
        return drawing(path(function (x) { return 60 + 4 * Math.sin(x / 6); }, 0, 300),
          path(function (x) { return 80 - 40 * Math.abs(Math.sin(x / 17)) - 6 * Math.sin(x / 5); }, 0, 300), "sketch-release", [[48, 42], [154, 40]]);
      }],
    ["kick", "Dynamics", "A clear attack, in front of the low-mid build-up.",
      "Illustration of kick drum attacks rising clearly above a band of low-mid energy. This is not your track’s waveform.",
      function () {
        return drawing(path(function (x) { return 100 - 6 * Math.sin(x / 9); }, 0, 300),
          path(function (x) { return 104 - hits(x, 70, true); }, 0, 300), "sketch-strike", [[30, 34], [90, 34], [150, 34], [210, 34], [270, 34]]);
      }],
    ["steady", "Low end", "An even foundation when kick and bass overlap.",
      "Illustration of a low-frequency line that swells unevenly next to one that stays steady. This is not your track’s waveform.",
      function () {
        return drawing(path(function (x) { return 92 - 26 * Math.sin(x / 40) * Math.sin(x / 11); }, 0, 300),
          path(function (x) { return 92 - 8 * Math.sin(x / 11); }, 0, 300), "sketch-control", [[120, 84]]);
      }],
    ["carve", "Low end", "Carve the build-up. Give the kick its own room.",
      "Example of a gentle EQ cut around 60 to 120 Hz where low-mid energy builds up. This is not a measured EQ response.",
      function () {
        return drawing("M0 75H300", path(function (x) { return 75 + bump(x, 95, 32, 28); }, 0, 300), "sketch-carve", [[95, 103]]);
      }],
    ["weight", "Low end", "A little more weight underneath. Controlled, not boomy.",
      "Example of a gentle low-frequency shelf lifting the bottom end while the rest stays steady. This is not a measured EQ response.",
      function () {
        return drawing("M0 80H300", path(function (x) { return 80 - 22 / (1 + Math.exp((x - 90) / 18)); }, 0, 300), "sketch-rise", [[40, 58]]);
      }],
    ["transients", "Energy", "Sharper attacks. Drums that speak first.",
      "Illustration of rounded drum hits becoming sharper at the start while their length stays the same. This is not your track’s waveform.",
      function () {
        return drawing(path(function (x) { return 110 - hits(x, 50, false); }, 0, 300),
          path(function (x) { return 110 - hits(x, 62, true); }, 0, 300), "sketch-strike", [[30, 48], [90, 48], [150, 48], [210, 48], [270, 48]]);
      }],
    ["smooth", "Highs", "Tame the edge. Keep the air.",
      "Example of a narrow harsh peak in the upper highs being eased while the air above it stays. This is not a measured EQ response.",
      function () {
        return drawing(path(function (x) { return 80 - bump(x, 210, 12, 34); }, 0, 300),
          path(function (x) { return 80 - bump(x, 210, 16, 8) - (x > 250 ? 6 : 0); }, 0, 300), "sketch-control", [[210, 72]]);
      }],
    ["vocal", "Presence", "The vocal on top of the bed, not inside it.",
      "Illustration of a vocal line sitting above the instruments instead of inside them. This is not your track’s waveform.",
      function () {
        return drawing(path(function (x) { return 100 - 10 * Math.sin(x / 8) - 6 * Math.sin(x / 21); }, 0, 300),
          path(function (x) { return 58 - 14 * Math.sin(x / 26) - 4 * Math.sin(x / 7); }, 0, 300), "sketch-rise", [[80, 46], [200, 50]]);
      }],
    ["dynamics", "Dynamics", "Keep the body. Ease the strongest peaks.",
      "Illustration of gentle compression reducing the strongest peaks while retaining smaller variations. This is not your track’s waveform.",
      function () {
        return drawing(path(function (x) { return 100 - 60 * Math.pow(Math.abs(Math.sin(x / 19)), 3) - 8 * Math.sin(x / 5); }, 0, 300),
          path(function (x) { return 100 - 36 * Math.pow(Math.abs(Math.sin(x / 19)), 2) - 8 * Math.sin(x / 5); }, 0, 300), "sketch-control", [[30, 58], [150, 58]]);
      }],
    ["stereo", "Stereo", "A solid centre. Space at the sides.",
      "Illustrative placement: kick and bass remain centred while pads and reverbs extend to the sides. These positions are not measured.",
      function () {
        return GRID + "<path class=\"sketch-ghost\" d=\"M150 20V140\"/><g class=\"sketch-space\">" +
          "<ellipse class=\"sketch-wash\" cx=\"150\" cy=\"80\" rx=\"130\" ry=\"42\"/><ellipse class=\"sketch-line\" cx=\"150\" cy=\"80\" rx=\"130\" ry=\"42\"/>" +
          "<circle class=\"sketch-line\" cx=\"60\" cy=\"70\" r=\"9\"/><circle class=\"sketch-line\" cx=\"240\" cy=\"70\" r=\"9\"/></g>" +
          "<circle class=\"sketch-line\" cx=\"150\" cy=\"92\" r=\"14\"/><circle class=\"sketch-line\" cx=\"150\" cy=\"92\" r=\"5\"/>" +
          "<circle class=\"sketch-glint sketch-flash\" style=\"--i:0\" cx=\"60\" cy=\"70\" r=\"2.4\"/><circle class=\"sketch-glint sketch-flash\" style=\"--i:1\" cx=\"240\" cy=\"70\" r=\"2.4\"/>";
      }],
    ["air", "Highs", "A little lift. A softer kind of sparkle.",
      "Example of a gentle high-frequency shelf lifting the top end slightly while leaving lower frequencies steady. This is not a measured EQ response.",
      function () {
        return drawing("M0 82H300", path(function (x) { return 82 - 16 / (1 + Math.exp(-(x - 215) / 18)); }, 0, 300), "sketch-shine", [[270, 64], [240, 68]]);
      }]
  ];

  var SKETCH_BY_TITLE = {
    "Low output level": "level",
    "Overcompressed mix": "release",
    "Mix is too dynamic and may sound weak compared to commercial tracks": "dynamics",
    "Too much dynamic range": "dynamics",
    "Give the peaks a little more control": "dynamics",
    "Kick lacks punch": "kick",
    "Stereo too narrow": "stereo",
    "Fine-tune stereo image": "stereo",
    "Stereo image inconsistent": "stereo",
    "Keep the centre of the mix grounded": "stereo",
    "Low-end lacks control": "steady",
    "Low end muddy": "carve",
    "Weak low-end": "weight",
    "Transient energy could be improved": "transients",
    "Lacking brightness": "air",
    "Lacks brightness": "air",
    "Open the top end with restraint": "air",
    "High-end could be smoother": "smooth",
    "Vocals slightly buried": "vocal"
  };
  var SKETCH_BY_METRIC = { "Loudness": "level", "Dynamics": "dynamics", "Stereo": "stereo", "Low end": "steady", "Tone": "air",
    "Brightness": "air", "Highs": "air", "Energy": "transients", "Presence": "vocal", "Clarity": "vocal" };

  var kinds = {};
  SKETCH_ROWS.forEach(function (row) {
    kinds[row[0]] = Object.freeze({ label: row[1], kind: row[0], caption: row[2], listen: row[2], description: row[3], drawing: row[4]() });
  });
  var views = {};
  Object.keys(SKETCH_BY_TITLE).forEach(function (title) { views[title] = kinds[SKETCH_BY_TITLE[title]]; });

  function findSketch(insight) {
    var i = insight && typeof insight === "object" ? insight : {};
    return own(views, i.title) || own(kinds, own(SKETCH_BY_METRIC, i.metric)) || null;
  }

  window.QuorvaneIssueSketches = { views: views, kinds: kinds, find: findSketch };

  // ---------------------------------------------------------------- the analysis report "orbit"

  var FAMILY = { "Loudness": "level", "Dynamics": "level", "Stereo": "space", "Low end": "space", "Tone": "tone", "Highs": "tone",
    "Energy": "drive", "Presence": "drive" };
  var LABEL = { "Tone": "Brightness", "Presence": "Clarity" };
  var ICON = {};
  Object.keys(METRIC_ICONS).forEach(function (key) { ICON[key] = svg(METRIC_ICONS[key]); });

  var MEANINGS = {
    "Loudness": "Loudness describes how strong the whole song feels over time. Leave room for the loudest moments so the final level can rise without losing their impact.",
    "Dynamics": "Dynamics are the space between quiet detail and strong peaks. Keeping that contrast helps drums, accents and phrasing feel alive.",
    "Stereo": "The stereo field places sounds between the left and right speakers. A grounded centre and open sides can give the mix width without losing focus in mono.",
    "Low end": "Kick and bass share the foundation. A controlled low end gives both room to speak and keeps heavier sections from overwhelming the rest of the song.",
    "Tone": "Tonal balance is the relationship between lows, mids and highs. Small broad changes can add openness while keeping the character of the original mix.",
    "Energy": "Energy follows how the arrangement builds and relaxes. A steady foundation lets choruses and transitions make their own impact.",
    "Presence": "Presence helps vocals and lead instruments feel close and easy to follow. The aim is definition with enough space around the other parts.",
    "Highs": "The top end holds air, cymbal detail and brightness. A smooth finish keeps that sparkle while avoiding sharp edges."
  };

  var GAUGES = {
    "Loudness": ["loudness", -26, -6, -16, -9, ["−26 LUFS", "−6 LUFS"]],
    "Dynamics": ["range", 0, 20, 4, 12, ["0 dB", "20 dB"]],
    "Stereo": ["width", 0, 1, 0.25, 0.6, ["mono", "wide"]],
    "Low end": ["bassShare", 0, 1, 0.3, 0.65, ["light", "heavy"]],
    "Tone": ["airShare", 0, 0.3, 0.03, 0.15, ["dark", "bright"]],
    "Energy": ["accent", 0, 0.5, 0.12, 0.4, ["calm", "driven"]],
    "Presence": ["midShare", 0, 0.7, 0.25, 0.5, ["soft", "forward"]],
    "Highs": ["airShare", 0, 0.3, 0.04, 0.18, ["soft", "edgy"]]
  };

  function gauge(label, profile) {
    var row = own(GAUGES, label);
    if (!row || !profile || typeof profile !== "object") return null;
    var x = profile[row[0]];
    if (label === "Stereo" && profile.channels === 1) x = 0;
    if (!finite(x)) return null;
    var at = function (v) { return clamp((v - row[1]) / (row[2] - row[1]), 0, 1); };
    return { pos: at(x), from: at(row[3]), to: at(row[4]), ends: row[5].slice() };
  }

  function readinessAfter(score, gain) {
    var g = typeof gain === "number" && gain === gain ? gain : 0;
    var s = typeof score === "number" && score === score ? score : 0;
    return Math.round(Math.min(100, s + g));
  }

  var STOPS = [[248, 135, 159], [183, 132, 255], [111, 116, 255]];

  // The gauge colour at a point of the dial, as "rgb(r, g, b)".
  function dialColour(x, y) {
    var t = clamp(((x - 16) / 108 + (1 - (y - 12) / 108)) / 2, 0, 1);
    var a = t < 0.5 ? STOPS[0] : STOPS[1];
    var b = t < 0.5 ? STOPS[1] : STOPS[2];
    var u = t < 0.5 ? t / 0.5 : (t - 0.5) / 0.5;
    return "rgb(" + [0, 1, 2].map(function (k) { return Math.round(a[k] + (b[k] - a[k]) * u); }).join(", ") + ")";
  }

  function dialPoint(degrees) {
    var th = degrees * Math.PI / 180;
    return [70 + DIAL_R * Math.cos(th), 66 + DIAL_R * Math.sin(th)];
  }

  // Geometry of the readiness dial for a readiness 0..100.
  function dialGeometry(readiness) {
    var r = finite(readiness) ? clamp(readiness, 0, 100) : 0;
    var filled = DIAL_TRACK * r / 100;
    var rest = DIAL_TRACK - filled;
    var end = dialPoint(240 * r / 100);
    var last = dialPoint(240);
    return { c: DIAL_C, track: DIAL_TRACK, filled: filled, rest: rest, end: end, last: last, endColour: dialColour(end[0], end[1]) };
  }

  function dialMarkup(readiness) {
    var g = dialGeometry(readiness);
    var dash = function (length) { return fixed(length, 3) + " " + fixed(g.c, 3); };
    var out = "<svg viewBox=\"0 0 140 110\" aria-hidden=\"true\" focusable=\"false\"><defs>" +
      "<linearGradient id=\"rv-gauge\" gradientUnits=\"userSpaceOnUse\" x1=\"16\" y1=\"120\" x2=\"124\" y2=\"12\">" +
      "<stop offset=\"0\" stop-color=\"#f8879f\"/><stop offset=\".5\" stop-color=\"#b784ff\"/><stop offset=\"1\" stop-color=\"#6f74ff\"/></linearGradient>" +
      (g.rest >= 1 ? "<linearGradient id=\"rv-rest\" gradientUnits=\"userSpaceOnUse\" x1=\"" + fixed(g.end[0], 3) + "\" y1=\"" + fixed(g.end[1], 3) +
      "\" x2=\"" + fixed(g.last[0], 3) + "\" y2=\"" + fixed(g.last[1], 3) + "\"><stop offset=\"0\" stop-color=\"" + g.endColour + "\"/>" +
      "<stop offset=\".45\" stop-color=\"#7fddb9\"/><stop offset=\"1\" stop-color=\"#b9f3d8\"/></linearGradient>" : "") + "</defs>" +
      "<g transform=\"rotate(150 70 66)\"><circle class=\"gauge-ticks\" cx=\"70\" cy=\"66\" r=\"62\" pathLength=\"240\" stroke-dasharray=\"1 9\"/>" +
      "<circle class=\"gauge-track\" cx=\"70\" cy=\"66\" r=\"54\" stroke-dasharray=\"" + dash(g.track) + "\"/>";
    if (g.filled > 0) {
      out += "<circle class=\"gauge-glow\" cx=\"70\" cy=\"66\" r=\"54\" stroke-dasharray=\"" + dash(g.filled) + "\"/>" +
        "<circle class=\"gauge-arc\" cx=\"70\" cy=\"66\" r=\"54\" stroke=\"url(#rv-gauge)\" stroke-dasharray=\"" + dash(g.filled) + "\"/>";
    }
    if (g.rest >= 1) {
      var length = fixed(g.c / g.rest * 100, 3);
      var offset = fixed(-g.filled / g.rest * 100, 3);
      out += "<circle class=\"gauge-arc rv-rest\" cx=\"70\" cy=\"66\" r=\"54\" stroke=\"url(#rv-rest)\" stroke-opacity=\".28\" pathLength=\"" + length +
        "\" stroke-dasharray=\"0 0 100 " + length + "\" stroke-dashoffset=\"" + offset + "\"/>" +
        // The travelling highlight runs over the rest alone: its path starts where the filled arc ends.
        "<g transform=\"rotate(" + fixed(240 * g.filled / g.track, 3) + " 70 66)\">" +
        "<circle class=\"rv-road-ahead-glow\" cx=\"70\" cy=\"66\" r=\"54\" pathLength=\"" + length + "\"/>" +
        "<circle class=\"rv-road-ahead\" cx=\"70\" cy=\"66\" r=\"54\" pathLength=\"" + length + "\"/></g>";
    }
    return out + "</g></svg>";
  }

  function tileMarkup(card, index, profile, notes) {
    var c = card && typeof card === "object" ? card : {};
    var label = text(c.label);
    var shown = own(LABEL, label) || label;
    var scale = gauge(label, profile);
    var meaning = typeof c.explanation === "string" && c.explanation !== "" ? c.explanation : own(notes || MEANINGS, label) || "";
    var id = "metric-detail-" + index;
    return "<article class=\"metric-card rv-tile\" data-family=\"" + (own(FAMILY, label) || "drive") + "\">" +
      "<button class=\"rv-toggle\" type=\"button\" aria-expanded=\"false\" aria-controls=\"" + id + "\">" +
      "<span class=\"rv-icon\">" + (own(ICON, label) || ICON.Presence) + "</span><span class=\"rv-label\">" + esc(shown) + "</span>" +
      "<span class=\"rv-plus\" aria-hidden=\"true\">+</span><span class=\"rv-tile-verdict\">" + esc(c.value) + "</span>" +
      "<span class=\"rv-tile-detail\">" + esc(c.detail) + "</span></button>" +
      (scale ? "<div class=\"rv-bar\" style=\"--pos:" + fixed(scale.pos, 3) + ";--from:" + fixed(scale.from, 3) + ";--to:" + fixed(scale.to, 3) + "\"></div>" +
        "<div class=\"rv-ends\"><span>" + esc(scale.ends[0]) + "</span><span>" + esc(scale.ends[1]) + "</span></div>" : "") +
      "<div class=\"rv-reveal\" id=\"" + id + "\" inert><div class=\"rv-reveal-inner\">" +
      "<div><h4>SOUND PROFILE</h4><p>" + esc(c.detail) + "</p><p>" + esc(c.description) + "</p></div>" +
      "<div><h4>" + esc("WHAT " + shown.toUpperCase() + " DESCRIBES") + "</h4><p>" + esc(meaning) + "</p></div></div></div></article>";
  }

  function sketchFor(insight, sketches) {
    var i = insight && typeof insight === "object" ? insight : {};
    var found = findSketch(i) || own(sketches || views, i.title);
    if (found) return found;
    var all = Object.keys(kinds).map(function (k) { return kinds[k]; });
    for (var k = 0; k < all.length; k++) if (all[k].label === i.metric) return all[k];
    return null;
  }

  var SEVERITIES = ["main", "medium", "low"];

  function issueFigures(insight, index, readiness, tips, sketches) {
    var i = insight && typeof insight === "object" ? insight : {};
    var g = typeof i.gain === "number" && i.gain === i.gain ? Math.round(i.gain) : 0;
    var now = Math.round(finite(readiness) ? readiness : 0);
    return {
      severity: typeof i.severity === "string" && i.severity !== "" ? i.severity : SEVERITIES[Math.min(index, 2)],
      gain: g,
      now: now,
      after: readinessAfter(now, g),
      family: own(FAMILY, i.metric) || "drive",
      sketch: sketchFor(i, sketches),
      tips: index === 0 && tips && typeof tips === "object" ? tips : null
    };
  }

  var SEVERITY_NAMES = ["main", "high", "medium", "low"];

  function severityAttr(severity) {
    return SEVERITY_NAMES.indexOf(severity) >= 0 ? severity : "low";
  }

  function mainIssueMarkup(insight, f) {
    var i = insight && typeof insight === "object" ? insight : {};
    var on = Math.round(f.now / 100 * 28);
    var gainTo = Math.round(f.after / 100 * 28);
    var cells = "";
    for (var k = 0; k < 28; k++) {
      cells += k < on ? "<i data-on=\"true\"></i>" : k < gainTo ? "<i data-gain=\"true\"></i>" : "<i></i>";
    }
    var sketch = f.sketch ? "<figure class=\"sound-sketch\" data-kind=\"" + esc(f.sketch.kind) + "\"><p class=\"eyebrow\">ILLUSTRATION · HOW IT WORKS</p>" +
      "<svg viewBox=\"0 0 300 150\" role=\"img\" aria-label=\"" + esc(f.sketch.description) + "\">" + f.sketch.drawing + "</svg>" +
      "<figcaption>" + esc(f.sketch.caption) + "</figcaption></figure>" : "";
    var tips = f.tips && list(f.tips.items).length ? "<div class=\"action-tips\"><h4>" + esc("ACTION TIPS · " + text(f.tips.title).toUpperCase()) + "</h4><ol>" +
      list(f.tips.items).map(function (t) { return "<li>" + esc(t) + "</li>"; }).join("") + "</ol></div>" : "";
    return "<article class=\"sound-insight rv-issue rv-stub\" data-severity=\"main\" data-family=\"" + f.family + "\">" +
      "<button class=\"rv-toggle\" type=\"button\" aria-expanded=\"false\" aria-controls=\"insight-detail-0\">" +
      "<span class=\"rv-tab\"><span class=\"rv-gain\">+" + f.gain + "%</span><span class=\"rv-tab-label\">READINESS LIFT</span>" +
      "<span class=\"rv-lift\">" + f.now + "% → " + f.after + "%</span></span>" +
      "<span class=\"rv-body\"><span class=\"rv-meta\" data-severity=\"main\"><span class=\"rv-sev-dot\"></span>MAIN ISSUE<span aria-hidden=\"true\">·</span>" +
      esc(typeof i.metric === "string" && i.metric !== "" ? i.metric : "Mix detail") + "</span>" +
      "<span class=\"rv-title\">" + esc(i.title) + "</span><span class=\"rv-sub\">" + esc(i.subtitle) + "</span>" +
      "<span class=\"rv-ladder\" role=\"img\" aria-label=\"" + esc("Readiness " + f.now + " percent, " + f.after + " percent after the fix") + "\">" + cells + "</span>" +
      "<span class=\"rv-see\">See the fix</span><span class=\"rv-hide\">Hide</span></span></button>" +
      "<div class=\"rv-reveal\" id=\"insight-detail-0\" inert><div class=\"rv-reveal-inner\">" + sketch +
      "<div class=\"rv-try\"><h4>TRY THIS</h4><p>" + esc(i.text) + "</p></div>" + tips + "</div></div></article>";
  }

  function signalMarkup(insight, f) {
    var i = insight && typeof insight === "object" ? insight : {};
    var body = typeof i.text === "string" && i.text !== "" ? i.text : i.subtitle;
    return "<article class=\"rv-signal\" data-family=\"" + f.family + "\" data-severity=\"" + severityAttr(f.severity) + "\">" +
      "<span class=\"rv-signal-dot\"></span><span class=\"rv-signal-title\">" + esc(i.title) + "</span>" +
      "<span class=\"rv-signal-gain\">+" + f.gain + "%</span><span class=\"rv-signal-text\">" + esc(body) + "</span></article>";
  }

  function orbitMarkup(model) {
    var m = model || {};
    var result = m.result && typeof m.result === "object" ? m.result : {};
    var a = result.analysis && typeof result.analysis === "object" ? result.analysis : {};
    var score = typeof a.readiness === "number" ? a.readiness : Number(a.readiness);
    var readiness = Math.round(finite(score) ? clamp(score, 0, 100) : 0);
    var name = typeof result.name === "string" && result.name !== "" ? result.name : "Your track";
    var track = name + (finite(m.duration) && m.duration > 0 ? " · " + clock(m.duration) : "");
    var insights = list(a.insights).filter(function (i) { return i && typeof i === "object"; });
    var metrics = list(a.metrics);
    var highlights = list(a.highlights).slice(0, 3);
    var figures = insights.map(function (insight, index) { return issueFigures(insight, index, readiness, a.tips, m.views); });

    var hero = "<section class=\"rv-hero\"><div class=\"rv-dial\" role=\"img\" aria-label=\"" + esc("Release readiness " + readiness + " percent") + "\">" +
      dialMarkup(readiness) + "<div class=\"rv-score\"><span class=\"rv-number\">" + readiness + "<small>%</small></span>" +
      "<span class=\"rv-score-label\">RELEASE READINESS</span></div></div><div class=\"rv-verdict\"><h3>" + esc(a.summary) + "</h3>" +
      (text(a.recommendation) !== "" ? "<p class=\"rv-pill\" role=\"status\">" + esc(a.recommendation) + "</p>" : "") +
      (highlights.length ? "<ul class=\"rv-highlights\">" + highlights.map(function (h) { return "<li>" + esc(h) + "</li>"; }).join("") + "</ul>" : "") +
      (text(a.focus) !== "" ? "<p class=\"rv-focus\">" + esc(a.focus) + "</p>" : "") + "</div></section>";

    var tiles = "<p class=\"rv-note\">Sound profile</p><div class=\"rv-tiles\" role=\"group\" aria-label=\"Eight measurements\">" +
      metrics.map(function (card, index) { return tileMarkup(card, index, a.profile, m.notes); }).join("") + "</div>";

    var next = "<section class=\"rv-next\"><div><p class=\"eyebrow\">NEXT STEP</p><h3>Ready for a pro master?</h3>" +
      "<p>Studio-grade loudness and tone. The same mastering engine as the full release workflow.</p></div>" +
      "<div class=\"rv-next-actions\"><button id=\"master-same-track\" class=\"button primary\" type=\"button\">Master my track <span aria-hidden=\"true\">↗</span></button>" +
      "<button id=\"new-result\" class=\"plain-action text-link\" type=\"button\">← Analyze another track</button></div></section>";

    var count = insights.length + (insights.length === 1 ? " signal" : " signals");
    var issues = "<section class=\"rv-issues\" aria-labelledby=\"insight-heading\"><div class=\"rv-issues-head\">" +
      "<p class=\"eyebrow\" id=\"insight-heading\">ISSUES FOUND</p><span class=\"rv-count\">" + count + "</span></div>";
    if (!insights.length) {
      issues += "<p class=\"rv-empty\">No issues stood out. Keep the balance you have.</p>";
    } else {
      issues += mainIssueMarkup(insights[0], figures[0]);
      if (insights.length > 1) {
        issues += "<div class=\"rv-signals\">" + insights.slice(1).map(function (insight, k) { return signalMarkup(insight, figures[k + 1]); }).join("") + "</div>";
      }
    }
    issues += "</section>";

    return "<div class=\"rv rv-orbit\" data-issue-style=\"stub\"><header class=\"rv-head\"><p class=\"eyebrow\">ANALYSIS COMPLETE</p>" +
      "<h2 id=\"result-heading\">Your mix, understood.</h2><p class=\"rv-track\">" + esc(track) + "</p></header>" +
      hero + tiles + next + issues + "</div>";
  }

  window.QuorvaneReportViews = {
    orbit: orbitMarkup,
    notes: MEANINGS,
    parts: {
      FAMILY: FAMILY,
      LABEL: LABEL,
      ICON: ICON,
      gauge: gauge,
      readinessAfter: readinessAfter,
      dial: dialGeometry,
      dialColour: dialColour,
      issue: issueFigures
    }
  };
})();
