/* Quorvane Master's service adapter QuorvaneBackend: the page's service contract for the master
   journey, carried out by the native session through MasterNative's calls and snapshots; the run
   result is built with the mix report model below. */
(function () {
  "use strict";

  // report-model: begin (a copy of web/site/report/report-model.js kept by tools/page/assemble.js; edit that file)
// Mix report model: turns a sound profile into metric cards, insights, readiness and the master's
// comparison rows; normalises settings, resolves preview windows, names processing phases and makes
// result ids. Plain declarations without a wrapper: tools/page/assemble.js copies this file byte for
// byte between the report-model markers of both service scripts, inside their own function scope.
// It keeps no state and reads the vocabulary (QuorvaneCopy) at each call.

var RAILWAY_PREVIEW_START = 60;
var RAILWAY_PREVIEW_DURATION = 30;

var GOOD_VALUES = ["Release level", "Controlled", "Consistent", "Glued", "Open", "Balanced", "Wide", "Even", "Warm",
  "Clear", "Smooth", "Punchy", "Steady", "Driven"];

function reportCopy() {
  var copy = typeof window !== "undefined" ? window.QuorvaneCopy : undefined;
  return copy && typeof copy === "object" ? copy : null;
}

function reportNumber(value) {
  try {
    return Number(value);
  } catch (error) {
    return NaN;
  }
}

function reportFinite(value) {
  return typeof value === "number" && isFinite(value);
}

function reportClamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// First value that converts to a finite number (null and "" convert to 0), else NaN.
function num() {
  for (var i = 0; i < arguments.length; i++) {
    var n = reportNumber(arguments[i]);
    if (isFinite(n)) return n;
  }
  return NaN;
}

// A measurement as a service sends it: a number or numeric text. null, "" and anything else that
// is present but not a number is a measurement nobody made, never 0.
function reportMeasured(value) {
  if (typeof value === "number") return isFinite(value) ? value : NaN;
  if (typeof value === "string" && value.trim() !== "") return reportNumber(value);
  return NaN;
}

// The first of the given values that holds a measurement; when none does, NaN (missing) if any of
// them was present, else the fallback (the field was simply not part of the answer).
function reportMeasure(values, fallback) {
  var present = false;
  for (var i = 0; i < values.length; i++) {
    var n = reportMeasured(values[i]);
    if (isFinite(n)) return n;
    if (values[i] !== undefined) present = true;
  }
  return present ? NaN : fallback;
}

function resolvePreviewMetadata(win) {
  var w = win && typeof win === "object" ? win : {};
  var sourceDuration = Math.max(0, num(w.sourceDuration, w.end, 0));
  if (sourceDuration >= RAILWAY_PREVIEW_START + RAILWAY_PREVIEW_DURATION - 0.01) {
    return {
      sourceStart: RAILWAY_PREVIEW_START,
      duration: RAILWAY_PREVIEW_DURATION,
      sourceDuration: sourceDuration,
      cueTime: reportFinite(w.cueTime) ? w.cueTime : RAILWAY_PREVIEW_START,
      method: w.method || "energy"
    };
  }
  var givenStart = reportFinite(w.start) ? w.start : 0;
  var start = reportClamp(givenStart, 0, sourceDuration);
  var duration = num(w.duration, 0);
  if (!(duration > 0) && reportFinite(w.end)) duration = w.end - givenStart;
  if (!(duration > 0) && sourceDuration > 0 && sourceDuration <= 40) {
    start = 0;
    duration = sourceDuration;
  } else if (!(duration > 0) && sourceDuration > 0) {
    duration = Math.min(40, sourceDuration - start);
  }
  duration = Math.min(Math.max(0, duration), 40);
  if (sourceDuration > 0) duration = Math.min(duration, Math.max(0, sourceDuration - start));
  var shortTrack = sourceDuration <= 40 && start === 0 && duration >= sourceDuration - 0.01;
  return {
    sourceStart: start,
    duration: duration,
    sourceDuration: sourceDuration > 0 ? sourceDuration : duration,
    cueTime: reportFinite(w.cueTime) ? w.cueTime : start,
    method: shortTrack ? "short-track" : (w.method || "energy")
  };
}

function phasesForKind(kind) {
  var copy = reportCopy();
  var table = copy && copy.PHASES ? copy.PHASES[kind === "analyze" ? "analyze" : "master"] : null;
  var titles = Array.isArray(table) ? table.map(function (row) { return Array.isArray(row) ? String(row[0]) : String(row); }) : [];
  return titles.length > 0 ? titles : ["Working"];
}

function phaseAt(progress, kind) {
  var titles = phasesForKind(kind);
  var p = reportNumber(progress);
  p = isFinite(p) ? reportClamp(p, 0, 1) : 0;
  return titles[Math.min(titles.length - 1, Math.floor(p * titles.length))];
}

function normalizeSettings(settings) {
  var s = settings && typeof settings === "object" ? settings : {};
  var copy = reportCopy();
  var styles = copy && Array.isArray(copy.STYLES) ? copy.STYLES : [];
  var style = "Balanced";
  for (var i = 0; i < styles.length; i++) {
    if (styles[i] && styles[i].id === s.style) style = s.style;
  }
  var target = reportNumber(s.target);
  if ([-14, -13, -11, -9].indexOf(target) < 0) target = -14;
  function slider(value) {
    var n = reportNumber(value);
    if (!n || !isFinite(n)) n = 50;
    return reportClamp(Math.round(n), 0, 100);
  }
  return { style: style, target: target, width: slider(s.width), low: slider(s.low), clarity: slider(s.clarity) };
}

function fmt(value) {
  if (!reportFinite(value)) return "—";
  return (value < 0 ? "−" : "") + Math.abs(value).toFixed(1);
}

function lufsText(value) {
  return reportFinite(value) ? "≈ " + fmt(value) + " LUFS" : "—";
}

function pctOf(value) {
  if (!reportFinite(value)) return "—";
  return Math.round(reportClamp(value, 0, 1) * 100) + "%";
}

// A measurement that is absent takes its default; one that is present but not a number (null, NaN,
// text) stays missing (NaN): its card reads "—" and no rule compares it.
function normaliseProfile(profile) {
  var measured = !!profile && typeof profile === "object";
  var p = measured ? profile : {};
  function kept(key, fallback) {
    if (reportFinite(p[key])) return p[key];
    return p[key] === undefined ? fallback : NaN;
  }
  function converted(key, fallback) {
    var n = reportNumber(p[key]);
    return n && isFinite(n) ? n : fallback;
  }
  function measurement(key, fallback) {
    if (p[key] === undefined) return fallback;
    var n = reportMeasured(p[key]);
    return isFinite(n) ? (n || fallback) : NaN;
  }
  return {
    loudness: kept("loudness", -18),
    crest: kept("crest", 10),
    range: kept("range", 8),
    width: kept("width", 0.4),
    widthSpread: converted("widthSpread", 0),
    bassShare: kept("bassShare", 0.45),
    midShare: kept("midShare", 0.4),
    airShare: kept("airShare", 0.15),
    bassSpread: converted("bassSpread", 0),
    accent: measurement("accent", 0),
    movement: measurement("movement", 0),
    channels: converted("channels", 2),
    measured: measured
  };
}

var REPORT_MISSING = "—";

// A vocabulary predicate that throws or is missing does not hold.
function reportRuleHolds(rule, profile) {
  try {
    return !!rule && typeof rule.when === "function" && rule.when(profile) === true;
  } catch (error) {
    return false;
  }
}

function reportCard(label, value, description, detail) {
  return { label: label, value: value, description: description, detail: detail };
}

function reportEnergyCard(p) {
  var copy = reportCopy();
  var energy = copy && copy.ENERGY ? copy.ENERGY : null;
  var levels = energy && Array.isArray(energy.levels) ? energy.levels : [];
  var explanation = energy && typeof energy.description === "string" ? energy.description
    : "Overall movement and intensity across the arrangement.";
  if (!reportFinite(p.accent) && !reportFinite(p.movement)) {
    return { label: "Energy", value: REPORT_MISSING, description: "", detail: REPORT_MISSING, explanation: explanation };
  }
  for (var i = 0; i < levels.length; i++) {
    if (reportRuleHolds(levels[i], p)) {
      var row = levels[i];
      return { label: "Energy", value: row.id, description: row.text, detail: row.level, explanation: explanation };
    }
  }
  return {
    label: "Energy",
    value: "Steady",
    description: "Energy feels even and controlled across the arrangement.",
    detail: "Medium energy",
    explanation: explanation
  };
}

// Takes a normalised profile; anything else is normalised first, so a missing field reads as its
// default rather than as a comparison that silently fails.
function describeProfile(profile) {
  var p = normaliseProfile(profile);
  var missing = [REPORT_MISSING, ""];
  var loudness;
  if (!reportFinite(p.loudness)) loudness = missing;
  else if (p.loudness > -9) loudness = ["Hot", "Very little headroom is left; mastering will focus on tone and control rather than level."];
  else if (p.loudness > -14) loudness = ["Release level", "Already close to streaming level, so the master can stay transparent."];
  else if (p.loudness > -20) loudness = ["Controlled", "Headroom is healthy, with room to lift level in mastering without crushing dynamics."];
  else loudness = ["Quiet", "Plenty of headroom. The master can bring the whole song up without strain."];

  var dynamics;
  if (p.crest < 7) dynamics = ["Dense", "The level barely moves. A gentle touch keeps it from feeling flat."];
  else if (!reportFinite(p.range)) dynamics = missing;
  else if (p.range < 4) dynamics = ["Consistent", "The level stays even across the arrangement, with transients intact."];
  else if (p.range < 8) dynamics = ["Glued", "Tight and consistent, with peaks under control."];
  else if (p.range < 14) dynamics = ["Open", "Big swings between loud and soft. A touch more glue could feel more release-ready."];
  else dynamics = ["Very open", "Wide swings between sections. Some glue will help small speakers."];

  var mono = p.channels < 2;
  var stereo;
  if (mono) stereo = ["Mono", "A single channel. Width will not change in mastering."];
  else if (!reportFinite(p.width)) stereo = missing;
  else if (p.width < 0.18) stereo = ["Narrow", "The image sits close to the center; pads and effects could use more room."];
  else if (p.width < 0.3) stereo = ["Focused", "A tight, centered image with a little space at the sides."];
  else if (p.width < 0.5) stereo = ["Balanced", "A stable center with room at the sides."];
  else stereo = ["Wide", "The stereo field feels open and spacious, with good depth for streaming and clubs."];

  var low;
  if (!reportFinite(p.bassShare)) low = missing;
  else if (p.bassShare < 0.25) low = ["Light", "The foundation could carry more weight."];
  else if (p.bassShare < 0.72) low = ["Balanced", "Low end feels controlled and supportive, a solid anchor for the rest of the mix."];
  else low = ["Heavy", "The low end leads the mix; keep it controlled so it stays clean."];

  var tone;
  if (!reportFinite(p.airShare)) tone = missing;
  else if (p.airShare > 0.18) tone = ["Bright", "Lots of top-end energy. Keep an eye on harshness."];
  else if (p.airShare < 0.025) tone = ["Dark", "The top end is soft; a little air could open it up."];
  else if (p.bassShare > 0.6) tone = ["Warm", "Weight below, gentle above. A little air could open the top end."];
  else tone = ["Even", "Lows, mids and highs sit in a natural balance."];

  var presence;
  if (!reportFinite(p.midShare)) presence = missing;
  else if (p.midShare < 0.2) presence = ["Soft", "Vocals and leads sit slightly behind the mix."];
  else if (p.midShare < 0.5) presence = ["Clear", "The lead elements have space to speak."];
  else presence = ["Forward", "Mids lead the mix; detail is upfront."];

  var highs;
  if (!reportFinite(p.airShare)) highs = missing;
  else if (p.airShare > 0.2) highs = ["Edgy", "Top end could feel silkier and less edgy."];
  else if (p.airShare > 0.05) highs = ["Smooth", "Keep the sheen gentle and natural."];
  else highs = ["Soft", "Top end could use more air and presence."];

  return [
    reportCard("Loudness", loudness[0], loudness[1], lufsText(p.loudness)),
    reportCard("Dynamics", dynamics[0], dynamics[1], reportFinite(p.range) ? fmt(p.range) + " dB range" : REPORT_MISSING),
    reportCard("Stereo", stereo[0], stereo[1], mono ? "Mono" : reportFinite(p.width) ? pctOf(p.width) + " width" : REPORT_MISSING),
    reportCard("Low end", low[0], low[1], pctOf(p.bassShare)),
    reportCard("Tone", tone[0], tone[1], tone[0]),
    reportEnergyCard(p),
    reportCard("Presence", presence[0], presence[1], presence[0]),
    reportCard("Highs", highs[0], highs[1], highs[0])
  ];
}

function reportHighlight(metric, p) {
  switch (metric.label) {
    case "Stereo": return "Stereo width feels open enough for a modern, release-ready master.";
    case "Dynamics": return metric.value === "Open"
      ? "Dynamics have room to breathe. Light bus glue can make the drop hit harder."
      : "Dynamics are consistent and controlled.";
    case "Loudness": return "Integrated loudness sits around " + fmt(p.loudness) + " LUFS, a solid starting point for mastering.";
    case "Low end": return "The low end is controlled and supportive.";
    case "Tone": return "Tonal balance is even across lows, mids and highs.";
    default: return null;
  }
}

function reportOrNull(value) {
  return reportFinite(value) ? value : null;
}

function buildAnalysis(profile, readinessOverride) {
  var p = normaliseProfile(profile);
  var metrics = describeProfile(p);
  var copy = reportCopy();
  var rules = copy && Array.isArray(copy.ISSUES) ? copy.ISSUES : [];

  var seen = {};
  var issues = [];
  rules.forEach(function (rule, order) {
    if (!reportRuleHolds(rule, p) || Object.prototype.hasOwnProperty.call(seen, rule.metric)) return;
    seen[rule.metric] = true;
    issues.push({ rule: rule, order: order, gain: reportFinite(rule.gain) ? rule.gain : 0 });
  });
  issues.sort(function (a, b) { return b.gain - a.gain || a.order - b.order; });
  issues = issues.slice(0, 4);

  var insights = issues.map(function (issue, index) {
    var rule = issue.rule;
    return {
      title: rule.title,
      subtitle: rule.subtitle,
      text: rule.advice,
      metric: rule.metric,
      severity: index === 0 ? "main" : index === 1 ? "medium" : "low",
      gain: issue.gain,
      tips: rule.tips == null ? null : rule.tips
    };
  });

  var readiness;
  if (reportFinite(readinessOverride) && readinessOverride >= 0) {
    readiness = Math.round(readinessOverride);
  } else {
    readiness = 92 - issues.reduce(function (sum, issue) { return sum + issue.gain; }, 0) - (p.loudness < -22 ? 4 : 0);
  }
  readiness = reportClamp(Math.round(readiness), 0, 100);

  var bands = copy && Array.isArray(copy.READINESS) ? copy.READINESS : [];
  var tier = null;
  for (var i = 0; i < bands.length && !tier; i++) {
    if (bands[i] && readiness >= bands[i].min) tier = bands[i];
  }

  var highlights = [];
  metrics.forEach(function (metric) {
    if (highlights.length >= 3 || GOOD_VALUES.indexOf(metric.value) < 0) return;
    var sentence = reportHighlight(metric, p);
    if (sentence) highlights.push(sentence);
  });
  if (highlights.length === 0 && reportFinite(p.loudness)) {
    highlights.push("Integrated loudness sits around " + fmt(p.loudness) + " LUFS.");
  }

  var tips = null;
  for (var k = 0; k < insights.length && tips === null; k++) {
    var key = insights[k].tips;
    if (key != null && copy && copy.TIPS && Object.prototype.hasOwnProperty.call(copy.TIPS, key)) tips = copy.TIPS[key];
  }

  return {
    readiness: readiness,
    summary: tier ? tier.headline : "A strong foundation, with room for a final polish.",
    recommendation: tier ? tier.recommendation : "",
    focus: tier ? tier.focus : "",
    highlights: highlights,
    metrics: metrics,
    insights: insights,
    tips: tips,
    measured: p.measured,
    // A missing measurement is null here, as it would be after a trip through JSON.
    profile: {
      loudness: reportOrNull(p.loudness),
      range: reportOrNull(p.range),
      width: reportOrNull(p.width),
      channels: p.channels,
      bassShare: reportOrNull(p.bassShare),
      midShare: reportOrNull(p.midShare),
      airShare: reportOrNull(p.airShare),
      accent: reportOrNull(p.accent)
    }
  };
}

var REPORT_RAILWAY_ENERGY = {
  high: { accent: 0.28, movement: 0.35 },
  medium: { accent: 0.16, movement: 0.15 },
  low: { accent: 0.07, movement: 0.08 }
};

// A field the answer leaves out takes its default; one it sends as null or "" was not measured and
// stays missing (NaN), so its card reads "—" and fires no rule.
function profileFromRailway(data) {
  var d = data && typeof data === "object" ? data : {};
  var inner = d.analysis && typeof d.analysis === "object" ? d.analysis : {};
  var loudness = reportMeasure([d.lufs, inner.lufs], -18);
  var range = reportMeasure([d.dynamicRange, inner.dynamicRange], 8);
  var width = reportMeasure([d.stereoWidth, inner.stereoWidth], 0.4);
  var bassShare = reportMeasure([d.bassWeight], 0.45);
  var airShare = reportMeasure([d.brightness], 0.15);
  var energy = d.energy == null ? inner.energy : d.energy;
  var accent;
  var movement;
  if (energy === undefined && d.energy === undefined) {
    accent = 0.5 * 0.35;
    movement = accent * 1.1;
  } else if (energy === null || energy === undefined || (typeof energy === "string" && energy.trim() === "")) {
    accent = NaN;
    movement = NaN;
  } else if (typeof energy === "string") {
    var known = Object.prototype.hasOwnProperty.call(REPORT_RAILWAY_ENERGY, energy) ? REPORT_RAILWAY_ENERGY[energy] : REPORT_RAILWAY_ENERGY.medium;
    accent = known.accent;
    movement = known.movement;
  } else {
    accent = reportMeasure([energy], NaN) * 0.35;
    movement = accent * 1.1;
  }
  return {
    loudness: loudness,
    crest: range,
    range: range,
    width: width,
    widthSpread: 0,
    bassShare: bassShare,
    midShare: reportClamp(0.85 - bassShare - airShare, 0.15, 0.55),
    airShare: airShare,
    bassSpread: 0,
    accent: accent,
    movement: movement,
    channels: width < 0.02 ? 1 : 2,
    measured: true
  };
}

function profileFromMasterAnalysis(analysis) {
  if (!analysis || typeof analysis !== "object") return null;
  return profileFromRailway({
    lufs: analysis.lufs,
    dynamicRange: analysis.dynamicRange,
    stereoWidth: analysis.stereoWidth,
    bassWeight: analysis.bassWeight,
    brightness: analysis.brightness,
    energy: analysis.energy
  });
}

function reportUnit(value) {
  return reportFinite(value) ? reportClamp(value, 0, 1) : 0;
}

// A position drawn from a missing measurement is null (the view draws an empty bar).
function reportPosition(measurement, value) {
  return reportFinite(measurement) ? reportUnit(value) : null;
}

function buildMasterComparison(settings, beforeProfile, afterProfile, afterRaw) {
  var s = settings && typeof settings === "object" ? settings : {};
  var raw = afterRaw && typeof afterRaw === "object" ? afterRaw : {};
  var before = normaliseProfile(beforeProfile);
  var after = normaliseProfile(afterProfile || beforeProfile);
  var cards = describeProfile(before);
  var cardOf = function (label) { return cards.filter(function (c) { return c.label === label; })[0]; };

  var target = reportNumber(s.target);
  var wide = reportNumber(s.width) > 60;
  var tight = reportNumber(s.low) <= 40;
  var bright = reportNumber(s.clarity) > 60;
  var afterLufs = reportMeasure([raw.lufs, raw.targetLufsApplied], NaN);
  if (!reportFinite(afterLufs)) afterLufs = target;
  var copy = reportCopy();
  var targetRow = copy && typeof copy.target === "function" ? copy.target(target) : null;
  var targetLabel = targetRow && targetRow.profile ? targetRow.profile : "Streaming Optimized";
  var beforeMono = before.channels < 2;
  var afterMono = after.channels < 2;

  var dynamics = cardOf("Dynamics");
  var stereo = cardOf("Stereo");
  return [
    {
      label: "Loudness", family: "level",
      before: lufsText(before.loudness),
      after: targetLabel, afterDetail: lufsText(afterLufs),
      pos: { before: reportPosition(before.loudness, (before.loudness + 26) / 20), after: reportUnit((afterLufs + 26) / 20) }
    },
    {
      label: "Dynamics", family: "level",
      before: dynamics.value, beforeDetail: dynamics.detail,
      after: after.range < 4 ? "Preserved" : "Punch preserved",
      afterDetail: after.range < 4 ? "Minimal touch" : reportFinite(after.range) ? "≈ " + fmt(after.range) + " dB" : REPORT_MISSING,
      pos: { before: reportPosition(before.range, before.range / 20), after: reportPosition(after.range, after.range / 20) }
    },
    {
      label: "Stereo image", family: "space",
      before: stereo.value, beforeDetail: stereo.detail,
      after: afterMono ? "Mono" : wide ? "Open & spacious" : "Focused",
      pos: {
        before: beforeMono ? 0 : reportPosition(before.width, before.width),
        after: afterMono ? 0 : reportPosition(after.width, wide ? Math.min(1, after.width + 0.18) : Math.max(0.3, after.width))
      }
    },
    {
      label: "Low end", family: "space",
      before: cardOf("Low end").value,
      after: tight ? "Tight low-end" : s.style === "Club" ? "Full lows" : "Grounded",
      pos: {
        before: reportPosition(before.bassShare, before.bassShare),
        after: reportPosition(after.bassShare, tight ? after.bassShare * 0.85 : s.style === "Club" ? after.bassShare + 0.1 : after.bassShare + 0.03)
      }
    },
    {
      label: "Presence", family: "drive",
      before: cardOf("Presence").value,
      after: bright ? "Clear" : "Natural detail",
      pos: {
        before: reportPosition(before.midShare, before.midShare / 0.7),
        after: reportPosition(after.midShare, (after.midShare + (bright ? 0.08 : 0.03)) / 0.7)
      }
    }
  ];
}

// Custom-scheme pages need not be secure contexts, where randomUUID is missing: fall back to
// random bytes, from the cryptographic source when there is one.
function uuid() {
  var cryptoSource = typeof crypto !== "undefined" ? crypto : null;
  if (cryptoSource && typeof cryptoSource.randomUUID === "function") {
    try {
      return cryptoSource.randomUUID();
    } catch (error) {
      // fall through to random bytes
    }
  }
  var bytes = new Uint8Array(16);
  var filled = false;
  if (cryptoSource && typeof cryptoSource.getRandomValues === "function") {
    try {
      cryptoSource.getRandomValues(bytes);
      filled = true;
    } catch (error) {
      filled = false;
    }
  }
  if (!filled) {
    for (var i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  var hex = "";
  for (var j = 0; j < 16; j++) hex += (bytes[j] + 0x100).toString(16).slice(1);
  return hex.slice(0, 8) + "-" + hex.slice(8, 12) + "-" + hex.slice(12, 16) + "-" + hex.slice(16, 20) + "-" + hex.slice(20);
}
  // report-model: end

  var MASTER_PRICE_USD = 9;
  var FALLBACK = {
    masterFailed: "Mastering failed. Please try again.",
    masterFailedNetwork: "Mastering failed. Check your connection.",
    checkoutFailed: "Could not start checkout. Please try again.",
    checkoutCancelled: "Checkout cancelled. Your master is still here.",
    verifyFailed: "Could not verify payment.",
    analysisFailed: "Analysis failed. Please try again.",
    rejectUpload: "Choose an audio file first.",
    invalidCode: "Invalid discount code."
  };
  function downloadHere() {
    var words = window.QuorvanePlatformWords.words(window.MasterNative && window.MasterNative.platform);
    return "Your master downloads straight to " + words.computer + ". Use Download master.";
  }

  // Result id -> object key of the master it was built from.
  var results = new Map();

  function text(key) {
    var copy = window.QuorvaneCopy;
    var strings = copy && copy.STRINGS;
    var value = strings ? strings[key] : undefined;
    return typeof value === "string" && value !== "" ? value : FALLBACK[key];
  }

  function native() {
    return window.MasterNative;
  }

  function aborted() {
    return new DOMException("Operation cancelled", "AbortError");
  }

  function checkSignal(signal) {
    if (signal && signal.aborted) throw aborted();
  }

  // Calls `cancel` on the signal's abort while the returned release has not been called.
  function whileRunning(signal, cancel) {
    if (!signal) return function () {};
    signal.addEventListener("abort", cancel);
    return function () { signal.removeEventListener("abort", cancel); };
  }

  function masterKey(snapshot) {
    return snapshot && snapshot.master && snapshot.master.objectKey ? String(snapshot.master.objectKey) : "";
  }

  function isPaidState(state) {
    return state === "paid" || state === "delivering" || state === "delivered";
  }

  function receiptOf(resultId, snapshot) {
    var payment = (snapshot && snapshot.payment) || {};
    var free = payment.free === true;
    var amount = free ? 0 : MASTER_PRICE_USD;
    var receipt = {
      id: uuid(),
      resultId: resultId,
      test: false,
      amount: amount,
      currency: "USD",
      charged: amount,
      free: free,
      code: payment.code ? String(payment.code) : ""
    };
    if (payment.email) receipt.email = String(payment.email);
    return receipt;
  }

  function buildMasterResult(input) {
    var o = input || {};
    var master = o.master || {};
    var settings = normalizeSettings(o.settings);
    var before = profileFromMasterAnalysis(master.analysisBefore);
    var after = profileFromMasterAnalysis(master.analysisAfter);
    var copy = window.QuorvaneCopy;
    var result = {
      id: o.id,
      kind: "master",
      demo: false,
      createdAt: new Date().toISOString(),
      name: o.name,
      settings: settings,
      preview: Object.assign({ audio: o.previewAudio }, resolvePreviewMetadata(o.previewWindow)),
      comparison: buildMasterComparison(settings, before, after, master.analysisAfter)
    };
    if (copy) {
      var profile = normaliseProfile(before);
      result.masterName = copy.masterName(settings);
      result.tags = copy.masterTags(settings, profile);
      result.loudnessNotes = copy.loudnessNotes(settings, profile);
    } else {
      result.masterName = "Smart Master";
      result.tags = [];
      result.loudnessNotes = [];
    }
    return result;
  }

  // The clip the service made covers its own range of the source: the preview is labelled with
  // that range when the master names it, else with the window the page suggested.
  function servedWindow(win, master) {
    var start = Number(master && master.previewStart);
    var duration = Number(master && master.previewDuration);
    if (!(isFinite(start) && start >= 0 && duration > 0 && duration <= 40)) return win;
    var served = Object.assign({}, win, { start: start, duration: duration, end: start + duration });
    if (!(served.cueTime >= start && served.cueTime <= start + duration)) served.cueTime = start;
    return served;
  }

  function validWindow(win) {
    if (!win || typeof win !== "object") return false;
    var duration = Number(win.duration);
    return duration > 0 && duration <= 40 && typeof win.start === "number" && isFinite(win.start);
  }

  async function process(options) {
    var o = options || {};
    var signal = o.signal;
    var report = typeof o.onProgress === "function" ? o.onProgress : function () {};
    checkSignal(signal);
    if (o.kind !== "master") throw new Error(text("analysisFailed"));
    if (!o.file || !o.file.size) throw new Error(text("rejectUpload"));
    if (!validWindow(o.previewWindow)) throw new Error(text("masterFailed"));
    checkSignal(signal);

    var bridge = native();
    var settings = normalizeSettings(o.settings);
    report({ progress: 0, phase: phaseAt(0, "master") });
    var release = whileRunning(signal, function () {
      var state = bridge.state().state;
      if (state === "mastering" || state === "reading") bridge.call("master_cancel");
    });
    try {
      var id = await bridge.ensureImported(o.file);
      checkSignal(signal);
      var used = await bridge.call("master_useImport", id);
      if (!used || used.ok !== true) throw new Error((used && used.error) || text("masterFailed"));
      if (used.reloaded === true) {
        await bridge.waitFor(function (snapshot) {
          if (snapshot.state === "loaded" || snapshot.state === "ready") return true;
          if (snapshot.state === "empty" && snapshot.error) throw new Error(snapshot.error);
          return undefined;
        }, signal);
      }
      checkSignal(signal);
      await bridge.call("master_setSettings", settings);
      var started = await bridge.call("master_start");
      if (!started || started.state !== "mastering") throw new Error((started && started.error) || text("masterFailed"));
      var oldKey = masterKey(started);

      var done = await bridge.waitFor(function (snapshot) {
        if (snapshot.error) throw new Error(snapshot.error);
        if (snapshot.state === "mastering") {
          var progress = Math.min(0.15, Number(snapshot.progress) || 0);
          report({ progress: progress, phase: phaseAt(progress, "master") });
          return undefined;
        }
        if (snapshot.state === "ready") {
          var key = masterKey(snapshot);
          if (key !== "" && key !== oldKey) return snapshot;
          throw new Error(text("masterFailed"));
        }
        if (snapshot.state === "loaded" || snapshot.state === "empty") throw new Error(text("masterFailed"));
        return undefined;
      }, signal);

      report({ progress: 0.97, phase: phaseAt(0.97, "master") });
      var key = masterKey(done);
      var response = await fetch("/master-preview/" + encodeURIComponent(key || "current") + ".mp3");
      checkSignal(signal);
      if (!response.ok) throw new Error(text("masterFailed"));
      // The player reads the clip as a file-like object (its bytes and its type).
      var previewAudio = await response.blob();
      checkSignal(signal);

      var resultId = uuid();
      results.set(resultId, key);
      report({ progress: 1, phase: phaseAt(1, "master") });
      bridge.log("master ready: " + key);
      return buildMasterResult({
        id: resultId,
        name: o.file.name,
        settings: settings,
        master: done.master,
        previewAudio: previewAudio,
        previewWindow: servedWindow(o.previewWindow, done.master)
      });
    } finally {
      release();
    }
  }

  async function quote(options) {
    var o = options || {};
    checkSignal(o.signal);
    var code = String(o.discountCode == null ? "" : o.discountCode).trim();
    // Native quotes no code too: a checkout still open for the master is gone back to with the
    // code it was made with, and its price is the one to show.
    var answer = await native().call("master_quote", code);
    checkSignal(o.signal);
    if (!answer || answer.error) throw new Error((answer && answer.error) || text("invalidCode"));
    return {
      amount: Number(answer.amount),
      currency: "USD",
      free: Boolean(answer.free),
      code: answer.code ? String(answer.code) : code.toUpperCase(),
      label: answer.label ? String(answer.label) : ""
    };
  }

  async function checkout(options) {
    var o = options || {};
    var signal = o.signal;
    checkSignal(signal);
    var bridge = native();
    if (!results.has(o.resultId) || masterKey(bridge.state()) !== results.get(o.resultId)) {
      throw new Error(text("checkoutFailed"));
    }
    var release = whileRunning(signal, function () {
      if (bridge.state().state === "checkout") bridge.call("master_cancel");
    });
    try {
      var code = String(o.discountCode == null ? "" : o.discountCode).trim();
      var answer = await bridge.call("master_checkout", code);
      if (answer && answer.state === "paid") return receiptOf(o.resultId, answer);
      if (!answer || answer.state !== "checkout") {
        throw new Error((answer && (answer.error || answer.notice)) || text("checkoutFailed"));
      }
      return await bridge.waitFor(function (snapshot) {
        if (snapshot.state === "paid") return receiptOf(o.resultId, snapshot);
        if (snapshot.state === "ready") {
          // Left open (its window closed, the site not answering): its payment may still come, so
          // nothing here says it was cancelled; the layer's box tells the person where it stands.
          if (!snapshot.error && snapshot.payment && snapshot.payment.openCheckout === true) throw aborted();
          throw new Error(snapshot.error || snapshot.notice || text("checkoutCancelled"));
        }
        return undefined;
      }, signal);
    } finally {
      release();
    }
  }

  async function verify(options) {
    var o = options || {};
    checkSignal(o.signal);
    var snapshot = native().state();
    if (isPaidState(snapshot.state) && results.has(o.resultId)) return receiptOf(o.resultId, snapshot);
    throw new Error(text("verifyFailed"));
  }

  // The master native holds when the page loads again (its web process ended): its run result,
  // made current for checkout and verify like one this page made, and its receipt once paid.
  async function restoreMaster(snapshot) {
    var key = masterKey(snapshot);
    if (!key) return null;
    var master = snapshot.master;
    var track = snapshot.track || {};
    var previewAudio = null;
    try {
      var response = await fetch("/master-preview/" + encodeURIComponent(key) + ".mp3");
      if (response.ok) previewAudio = await response.blob();
    } catch (error) {
      previewAudio = null;
    }
    var duration = Number(track.duration) || 0;
    var start = Number(master.previewStart) || 0;
    var length = Number(master.previewDuration) || Math.min(40, duration);
    var previewWindow = { start: start, duration: length, end: start + length, sourceDuration: duration, cueTime: start };
    var resultId = uuid();
    results.set(resultId, key);
    var result = buildMasterResult({
      id: resultId,
      name: track.name ? String(track.name) : master.trackName ? String(master.trackName) : "",
      settings: master.settings,
      master: master,
      previewAudio: previewAudio,
      previewWindow: servedWindow(previewWindow, master)
    });
    return { result: result, receipt: isPaidState(snapshot.state) ? receiptOf(resultId, snapshot) : null };
  }

  async function deliverHere() {
    throw new Error(downloadHere());
  }

  window.QuorvaneBackend = {
    mode: "live",
    process: process,
    quote: quote,
    checkout: checkout,
    verify: verify,
    email: deliverHere,
    download: deliverHere
  };
  // Whether a run result of this page was built from the master with that key.
  function knowsMaster(key) {
    var known = false;
    results.forEach(function (value) { if (key && value === key) known = true; });
    return known;
  }

  // The object key of the master a run result of this page was built from ("" when none).
  function masterOf(resultId) {
    return results.get(resultId) || "";
  }

  window.QuorvaneMasterBackend = Object.freeze({ buildMasterResult: buildMasterResult, restoreMaster: restoreMaster, knowsMaster: knowsMaster, masterOf: masterOf });
})();
