/* Quorvane Master's interface layer over the site's mastering page: the top bar's status pill,
   the native open panel in place of the web view's file input, drops anywhere in the window and
   files opened from the system, links kept inside the page, the payment-waiting box, delivery of
   the paid master with its Saved badge, and the one-window layout fit. Talks to native code only
   through MasterNative and drives the journey only through its elements and events. */
(function () {
  "use strict";

  var N = window.MasterNative;
  if (!N) return;

  var PILL = {
    empty: ["Standby", ""],
    reading: ["Reading", "busy"],
    loaded: ["Track ready", "ready"],
    mastering: ["Mastering", "busy"],
    ready: ["Master ready", "ready"],
    checkout: ["Checkout", "busy"],
    paid: ["Paid", "ok"],
    delivering: ["Downloading", "busy"],
    delivered: ["Saved", "ok"]
  };
  var WORDS = window.QuorvanePlatformWords.words(N.platform);
  var EXPORT = {
    unpaid: "Secure checkout. Then download your full-quality WAV straight to " + WORDS.computer + ".",
    checkoutNote: "Secure payment. Your full-quality WAV downloads straight to " + WORDS.computer + ", ready right after.",
    paid: "Payment complete. Download your full-quality WAV to " + WORDS.computer + ".",
    saved: WORDS.savedOn + ". You can download it again while this master is open."
  };
  var DOWNLOAD_FAILED = "Could not start the download. Please try again.";
  // The top bar's line for a file handed over while the page is busy: what it waits for.
  var NEXT = {
    line: function (name, after) { return "\u201c" + name + "\u201d opens next, " + after + "."; },
    mastering: "once mastering has finished",
    checkout: "once checkout has ended",
    saved: "once your master is saved"
  };
  // When nothing could show the saved master's folder, the page names it.
  function revealFailed(folder) {
    return "Could not open a file manager. Your master is in " + folder + ".";
  }
  var LEFT_OPEN = "Your checkout is still open: a payment made there is picked up here automatically. " +
    "Complete checkout to go back to it.";
  var TOP_BAR = 46;
  var K_STEPS = [1, 0.97, 0.94, 0.91, 0.88, 0.85, 0.82, 0.79, 0.76, 0.74, 0.72, 0.70, 0.68];

  var downloadError = "";
  var lastFitLine = "";
  var deliveryQueued = false;
  var fitTimer = 0;
  var lastFit = { height: -1, width: -1, windowHeight: -1 }; // the document and window the last fit left

  var root = document.documentElement; // its class "qm-app" is in the markup, for the first paint

  function $(id) {
    return document.getElementById(id);
  }

  function messageOf(error) {
    return error && error.message ? error.message : String(error);
  }

  // Text and attribute writers that touch the document only on a change.
  function setText(element, text) {
    if (element && element.textContent !== text) element.textContent = text;
  }

  function setHidden(element, hidden) {
    if (element && element.hidden !== hidden) element.hidden = hidden;
  }

  function setAttr(element, name, value) {
    if (element && element.getAttribute(name) !== value) element.setAttribute(name, value);
  }

  function snapshot() {
    return N.state() || {};
  }

  function step() {
    return document.body ? document.body.getAttribute("data-step") : null;
  }

  function isPaid(state) {
    return state === "paid" || state === "delivering" || state === "delivered";
  }

  // Busy: a new file waits until the run, the checkout or the download has ended.
  function busy() {
    var state = snapshot().state;
    return step() === "processing" || state === "checkout" || state === "delivering";
  }

  // What a file handed over while busy waits for, in the words of the line that says so.
  function busyWith() {
    if (step() === "processing") return NEXT.mastering;
    return snapshot().state === "checkout" ? NEXT.checkout : NEXT.saved;
  }

  // A paid master not yet on disk: anything that would replace it asks first.
  function unsavedPaid() {
    var state = snapshot().state;
    return state === "paid" || state === "delivering";
  }

  // Runs what a new file needs: once the page is no longer busy (the last file handed over waits,
  // and the top bar says so), after asking while a paid master is not saved, else at once. Without
  // a file's name (the open panel) nothing waits: the panel is not offered while busy.
  var waitingFile = null; // { name, action }

  function whenFree(action, name) {
    if (busy()) {
      if (typeof name !== "string") return;
      if (waitingFile) N.log("a waiting file gives way to a newer one");
      waitingFile = { name: name, action: action };
      N.log("a file waits while the page is busy");
      renderNext();
      return;
    }
    if (unsavedPaid()) askBeforeDiscarding(action);
    else action();
  }

  // The waiting file opens once the page is free (after asking, as any file does then).
  function openWaiting() {
    renderNext();
    if (!waitingFile || busy() || restoring) return;
    var next = waitingFile;
    waitingFile = null;
    renderNext();
    N.log("the waiting file opens");
    whenFree(next.action, next.name);
  }

  function renderNext() {
    var line = $("qm-next");
    if (!waitingFile) {
      setHidden(line, true);
      return;
    }
    if (!line) {
      line = document.createElement("p");
      line.id = "qm-next";
      line.className = "qm-next";
      line.setAttribute("role", "status");
      var top = $("qm-top");
      if (!top) return;
      top.insertBefore(line, $("qm-saved") || $("qm-pill"));
    }
    setText(line, NEXT.line(waitingFile.name, busyWith()));
    setHidden(line, false);
  }

  function showError(text) {
    setText($("studio-error"), text);
  }

  function visible(element) {
    return Boolean(element && !element.hidden && element.getClientRects().length > 0);
  }

  // ---- Files ---------------------------------------------------------------------------------

  // Native hears which file the page reads, from the moment it comes in until the journey is done
  // reading it: a file that stops the page (its web process ended and the page loaded again) is
  // then refused with its name instead of being offered again.
  var toldReading = null;

  function tellReading(name) {
    if (name) heldAMix = true;
    if (name === toldReading) return;
    toldReading = name;
    N.call("master_reading", name).catch(function () {});
  }

  function journeyReads() {
    var label = document.querySelector("label.file-label");
    return Boolean(label && label.classList.contains("reading"));
  }

  function startImport(file) {
    tellReading(String(file.name || ""));
    return N.ensureImported(file).catch(function (error) {
      N.log("import error: " + messageOf(error));
    });
  }

  function handToSite(file) {
    startImport(file);
    var input = $("original-file");
    if (input) {
      try {
        var data = new DataTransfer();
        data.items.add(file);
        input.files = data.files;
        input.dispatchEvent(new Event("change", { bubbles: true }));
        return true;
      } catch (error) {
        N.log("input.files failed: " + messageOf(error));
      }
    }
    var zone = document.querySelector('[data-drop="original"]');
    if (!zone) return false;
    var transfer = new DataTransfer();
    try {
      transfer.items.add(file);
    } catch (error) { /* the drop still tells the journey that something arrived */ }
    zone.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    return true;
  }

  // A file native is taking in (it copies or checks a file before the page may read it): the page
  // says the track is being read from the moment the file comes, and goes on saying so until the
  // journey reads it itself, so that nothing in between reads "Add your mix" again.
  var incoming = "";
  var INCOMING_MARK = "data-qm-incoming";

  function setIncoming(name) {
    var next = name ? String(name) : "";
    if (next === incoming) return;
    incoming = next;
    renderIncoming();
    renderPill();
  }

  // The upload step as the journey shows a file it reads; the journey's own markup comes back
  // when the file does not reach it. Our title carries a mark that the journey's rewrite removes:
  // once it is gone, the journey shows its own state.
  var beforeIncoming = null;

  function renderIncoming() {
    var title = $("upload-title");
    var label = document.querySelector("label.file-label");
    var ours = title ? title.querySelector("[" + INCOMING_MARK + "]") : null;
    if (incoming && title && label) {
      if (ours) return;
      if (journeyReads()) return; // the journey already shows this
      beforeIncoming = {
        title: title.innerHTML,
        hidden: ["loaded-track", "continue-flow"].map(function (id) { var e = $(id); return e ? e.hidden : null; })
      };
      title.innerHTML = "Reading your track<span class=\"reading-dots\" aria-hidden=\"true\" " + INCOMING_MARK +
        "><i></i><i></i><i></i></span>";
      label.classList.add("reading");
      setHidden($("loaded-track"), true);
      setHidden($("continue-flow"), true);
      return;
    }
    if (!ours || !beforeIncoming) {
      beforeIncoming = null;
      return;
    }
    title.innerHTML = beforeIncoming.title;
    if (label) label.classList.remove("reading");
    ["loaded-track", "continue-flow"].forEach(function (id, i) {
      if (beforeIncoming.hidden[i] !== null) setHidden($(id), beforeIncoming.hidden[i]);
    });
    beforeIncoming = null;
  }

  function openImport(record) {
    if (!record || !record.id) return Promise.resolve();
    setIncoming(record.name || "");
    return N.fileFromImport(record.id, record.name || "", record.mime || "").then(function (file) {
      try {
        return handToSite(file);
      } finally {
        setIncoming("");
      }
    }, function (error) {
      setIncoming("");
      showError(messageOf(error));
    });
  }

  function pickFile() {
    return N.call("master_pickFile").then(function (answer) {
      if (!answer || answer.cancelled) {
        setIncoming("");
        return undefined;
      }
      if (answer.error) {
        setIncoming("");
        showError(String(answer.error));
        return undefined;
      }
      return openImport(answer);
    }, function (error) {
      setIncoming("");
      N.log("pick failed: " + messageOf(error));
    });
  }

  document.addEventListener("click", function (event) {
    var target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    if (target.closest("label.file-label, #original-file")) {
      event.preventDefault();
      event.stopPropagation();
      whenFree(pickFile);
      return;
    }
    var link = target.closest("a[href]");
    if (!link) return;
    var href = link.getAttribute("href") || "";
    if (/^(https?:|mailto:)/i.test(href)) {
      event.preventDefault();
      event.stopPropagation();
      N.call("master_openExternal", href).catch(function () {});
    } else if (href.charAt(0) === "/" && href !== "/master") {
      event.preventDefault();
      event.stopPropagation();
    }
  }, true);

  function carriesFiles(event) {
    var types = event.dataTransfer ? event.dataTransfer.types : null;
    return Boolean(types && Array.prototype.indexOf.call(types, "Files") >= 0);
  }

  document.addEventListener("dragover", function (event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    document.body.classList.add("qm-dragging");
  });
  document.addEventListener("dragleave", function (event) {
    if (!event.relatedTarget) document.body.classList.remove("qm-dragging");
  });
  document.addEventListener("drop", function (event) {
    document.body.classList.remove("qm-dragging");
    var files = event.dataTransfer ? event.dataTransfer.files : null;
    var file = files && files.length ? files[0] : null;
    if (!file) return;
    var target = event.target instanceof Element ? event.target : null;
    if (target && target.closest('[data-drop="original"]')) {
      tellReading(String(file.name || ""));
      N.ensureImported(file).catch(function () {});
      return;
    }
    event.preventDefault();
    whenFree(function () {
      if (step() !== "upload") {
        var back = $("new-result") || $("back-upload");
        if (back) clickPast(back);
      }
      setTimeout(function () { handToSite(file); }, 0);
    }, String(file.name || ""));
  });

  document.addEventListener("change", function (event) {
    var input = event.target;
    if (!input || input.id !== "original-file" || !input.files || !input.files.length) return;
    startImport(input.files[0]);
  }, true);

  // Files handed over while native asks the service about a paid master of an earlier run wait
  // for its answer: the upload step says which file comes next.
  var waitingNames = [];
  var journeyHint = null; // the hint the journey wrote, while ours shows

  function renderWaiting() {
    var hint = $("upload-hint");
    if (!hint) return;
    if (waitingNames.length) {
      if (journeyHint === null) journeyHint = hint.textContent;
      setText(hint, "Checking a paid master from your earlier session\u2026 \u201c" + waitingNames[0] + "\u201d opens next.");
    } else if (journeyHint !== null) {
      setText(hint, journeyHint);
      journeyHint = null;
    }
  }

  function showWaiting(names) {
    waitingNames = Array.isArray(names) ? names.map(String) : [];
    renderWaiting();
  }

  // A file handed over while native brought a paid master back is asked about with that master
  // in view: once the page shows it.
  var openedEarly = null;
  N.on("masterOpenFile", function (record) {
    if (record && Array.isArray(record.waiting)) {
      showWaiting(record.waiting);
      return;
    }
    // Native has a file coming (shown at once unless a new file would be ignored now), or one it
    // took in after all did not come.
    if (record && typeof record.incoming === "string") {
      if (!record.incoming || (!busy() && !unsavedPaid())) setIncoming(record.incoming);
      return;
    }
    if (record && typeof record.notOpened === "string") {
      if (record.notOpened === incoming) setIncoming("");
      return;
    }
    if (!routed) {
      openedEarly = record;
      return;
    }
    Promise.resolve(restoring).then(function () {
      // Not taken now (it waits for the run to end, or for a question): nothing says it is being read.
      if (record && record.name === incoming && (busy() || unsavedPaid())) setIncoming("");
      whenFree(function () { openImport(record); }, String(record && record.name || ""));
    });
  });

  // ---- A paid master stays reachable ---------------------------------------------------------

  var KEEP = {
    title: "Save your paid master?",
    text: "You paid for this master but haven\u2019t saved the WAV yet. If you go on, it is gone.",
    save: "Download master",
    discard: "Discard master",
    cancel: "Cancel"
  };
  var keepAction = null;
  var passing = false;

  // A click the guard lets through: the person chose to discard the master.
  function clickPast(element) {
    passing = true;
    try {
      element.click();
    } finally {
      passing = false;
    }
  }

  // The journey's results actions leave the result stage, where the download button lives.
  document.addEventListener("click", function (event) {
    var target = event.target instanceof Element ? event.target : null;
    var action = target ? target.closest("#new-result, #adjust-result, #original-clear") : null;
    if (!action || passing || !unsavedPaid()) return;
    event.preventDefault();
    event.stopPropagation();
    // The journey may have drawn its results again meanwhile: the button is looked up anew.
    var id = action.id;
    askBeforeDiscarding(function () {
      var again = $(id);
      N.log("discarded for " + id + (again ? "" : " (gone)"));
      if (again) clickPast(again);
    });
  }, true);

  function keepDialog() {
    var dialog = $("qm-keep");
    if (dialog) return dialog;
    dialog = document.createElement("dialog");
    dialog.id = "qm-keep";
    dialog.className = "checkout-dialog qm-keep";
    dialog.setAttribute("aria-labelledby", "qm-keep-title");
    var title = document.createElement("h2");
    title.id = "qm-keep-title";
    title.textContent = KEEP.title;
    var text = document.createElement("p");
    text.id = "qm-keep-text";
    text.textContent = KEEP.text;
    var actions = document.createElement("div");
    actions.className = "qm-keep-actions";
    actions.appendChild(button("qm-keep-save", "button primary", KEEP.save, saveThenGoOn));
    actions.appendChild(button("qm-keep-discard", "button", KEEP.discard, discardMaster));
    actions.appendChild(button("qm-keep-cancel", "plain-action", KEEP.cancel, closeKeep));
    dialog.appendChild(title);
    dialog.appendChild(text);
    dialog.appendChild(actions);
    document.body.appendChild(dialog);
    return dialog;
  }

  // "Download master": once the WAV is saved, what the person was doing goes on (a handed-over
  // mix opens); a save that does not happen asks again, so the action is never dropped unsaid.
  function saveThenGoOn() {
    var action = keepAction;
    closeKeep();
    downloadMaster().then(function (started) {
      if (!started) return "paid";
      return N.waitFor(function (s) { return s.state === "delivering" ? undefined : s.state; });
    }).then(function (state) {
      if (!action) return;
      if (state === "delivered") {
        N.log("master saved; going on");
        action();
      } else if (unsavedPaid()) {
        askBeforeDiscarding(action);
      }
    }).catch(function (error) {
      N.log("save before going on failed: " + messageOf(error));
    });
  }

  function askBeforeDiscarding(action) {
    keepAction = action;
    var dialog = keepDialog();
    // While the download runs there is nothing to start: it ends in the Saved badge.
    setHidden($("qm-keep-save"), snapshot().state !== "paid");
    if (!dialog.open) {
      try {
        dialog.showModal();
      } catch (error) {
        dialog.setAttribute("open", "");
      }
    }
    N.log("asked before discarding the paid master");
  }

  function closeKeep() {
    var dialog = $("qm-keep");
    if (dialog && dialog.open) dialog.close();
    keepAction = null;
  }

  function discardMaster() {
    var action = keepAction;
    closeKeep();
    N.log("paid master discarded");
    // The reset answers nothing: its snapshot says when it is done.
    N.call("master_reset").catch(function () {});
    return N.waitFor(function (s) { return s.state === "empty" ? true : undefined; }).then(function () {
      if (action) action();
    }, function (error) {
      N.log("discard failed: " + messageOf(error));
    });
  }

  // ---- A page that loads while native holds a track or a master -------------------------------
  // The web process ended and the page loaded again: it rebuilds what the session says, a master
  // with its result (and, when paid, its download), a track on the upload step. A paid master
  // that native brought back from an earlier run (it has no track) shows the same way, also when
  // native has it back only after the page loaded.

  var SETTLED = ["empty", "loaded", "ready", "paid", "delivering", "delivered"];
  var WITH_MASTER = ["ready", "paid", "delivering", "delivered"];
  var TRACK_WAIT_MS = 90000;

  function until(check, ms) {
    var limit = Date.now() + ms;
    return new Promise(function (resolve) {
      (function poll() {
        var value = check();
        if (value || Date.now() > limit) resolve(Boolean(value));
        else setTimeout(poll, 100);
      })();
    });
  }

  // Hands the track to the journey; true once it is loaded and the site is done with it.
  function loadTrack(file) {
    var session = window.QuorvaneSession;
    var before = session ? session.revision : 0;
    if (!handToSite(file)) return Promise.resolve(false);
    return until(function () {
      var flow = $("continue-flow");
      var error = $("studio-error");
      if (error && error.textContent.trim()) return "failed";
      return session && session.revision > before && flow && !flow.hidden && !flow.disabled ? "loaded" : "";
    }, TRACK_WAIT_MS).then(function () {
      var flow = $("continue-flow");
      return Boolean(session && session.revision > before && flow && !flow.hidden && !flow.disabled);
    });
  }

  // The master's preview in the player beside the original's clip, as a run leaves them.
  // True when both slots are loaded.
  async function loadPreview(result, file) {
    var player = window.QuorvaneAudio;
    var preview = result.preview;
    if (!player || !file || !preview || !preview.audio || !window.QuorvaneFiles) return false;
    try {
      await player.load(preview.audio, "master", { sourceOffset: preview.sourceStart });
      var clip = await window.QuorvaneFiles.wav(file, { start: preview.sourceStart, duration: preview.duration });
      await player.useClip("original", clip, preview.sourceStart);
      return true;
    } catch (error) {
      N.log("restore: preview not playable: " + messageOf(error));
      try {
        player.clear("master");
      } catch (ignored) { /* the master slot was empty */ }
      return false;
    }
  }

  async function showNativeMaster(s, file) {
    var backend = window.QuorvaneMasterBackend;
    var session = window.QuorvaneSession;
    if (!backend || !session) return false;
    var restored = await backend.restoreMaster(s);
    if (!restored) return false;
    var result = restored.result;
    var playable = await loadPreview(result, file);
    Object.keys(result.settings).forEach(function (key) { session.settings[key] = result.settings[key]; });
    result.sourceRevision = session.revision;
    session.results.master = result;
    session.receipt = restored.receipt;
    // The page re-renders its route; the new journey opens on the stored result.
    window.dispatchEvent(new PopStateEvent("popstate", { state: window.history.state }));
    var shown = await until(function () { return step() === "results"; }, 10000);
    // Without its preview (a master brought back from an earlier run) there is nothing to compare,
    // and without its mix no settings to adjust.
    if (shown && !playable) document.body.classList.add("qm-no-preview");
    if (shown && !s.track) document.body.classList.add("qm-no-track");
    N.log("restored the " + s.state + " master of " + result.name + (shown ? "" : " (results not shown)"));
    return shown;
  }

  async function restore(answer) {
    var first = answer && answer.session;
    if (answer && answer.letGo) return; // loaded in place of a page at rest: it showed the upload step
    if (!first || !(first.track || first.master) || !first.state || first.state === "empty") return;
    N.log("page loaded while native is " + first.state + "; restoring");
    var s = await N.waitFor(function (now) { return SETTLED.indexOf(now.state) >= 0 ? now : undefined; });
    if (s.state === "empty") return;
    var record = answer.track;
    var file = null;
    if (record && record.id) {
      file = await N.fileFromImport(record.id, record.name || "", record.mime || "").catch(function (error) {
        N.log("restore: track not readable: " + messageOf(error));
        return null;
      });
    }
    var loaded = file ? await loadTrack(file) : false;
    s = snapshot();
    if (WITH_MASTER.indexOf(s.state) >= 0 && s.master && s.master.objectKey) await showNativeMaster(s, loaded ? file : null);
  }

  var restoring = null;

  function restoreOnce(answer) {
    if (!restoring) {
      restoring = restore(answer).catch(function (error) {
        N.log("restore failed: " + messageOf(error));
      }).then(function () {
        restoring = null;
      });
    }
    return restoring;
  }

  // A paid master the page does not show: one it did not make, or one it let go of before its
  // payment arrived (New master pressed while its checkout was still open).
  function unknownPaidMaster(s) {
    var backend = window.QuorvaneMasterBackend;
    var key = s && s.master ? s.master.objectKey : "";
    if (!key || !isPaid(s.state) || !backend || !backend.knowsMaster) return false;
    if (!backend.knowsMaster(key)) return true;
    // On the upload step, also with another mix loaded meanwhile: that one waits for the master.
    return step() === "upload" && !journeyReads() && !document.querySelector("dialog[open]");
  }

  // The mix loaded on the upload step while the payment of an earlier master arrives: it opens
  // again once that master is saved (or let go), as any mix handed over then.
  function keepLoadedMixWaiting() {
    var session = window.QuorvaneSession;
    var file = session && session.file;
    if (!file || waitingFile) return;
    N.log("the mix loaded waits for the paid master");
    waitingFile = { name: String(file.name || ""), action: function () { handToSite(file); } };
    renderNext();
  }

  // ---- Status pill ---------------------------------------------------------------------------

  function pillKey() {
    var current = step();
    var state = snapshot().state;
    if (current === "processing") return "mastering";
    if (incoming) return "reading";
    if (current === "results") return PILL[state] && state !== "loaded" && state !== "empty" && state !== "reading" ? state : "ready";
    if (current === "settings") return "loaded";
    if (visible($("continue-flow"))) return "loaded";
    if (journeyReads() || state === "reading") return "reading";
    return "empty";
  }

  function renderPill() {
    if (!journeyReads()) tellReading(null);
    var entry = PILL[pillKey()];
    setText($("qm-pill-text"), entry[0]);
    var pill = $("qm-pill");
    if (pill) pill.setAttribute("data-tone", entry[1]);
  }

  // ---- Payment-waiting box -------------------------------------------------------------------

  function button(id, className, text, onClick) {
    var element = document.createElement("button");
    element.id = id;
    element.className = className;
    element.type = "button";
    element.textContent = text;
    element.addEventListener("click", onClick);
    return element;
  }

  function checkoutBox(dialog) {
    var box = $("qm-checkout-wait");
    if (box) return box;
    box = document.createElement("div");
    box.id = "qm-checkout-wait";
    box.className = "qm-checkout-wait";
    var text = document.createElement("p");
    text.id = "qm-checkout-wait-text";
    var actions = document.createElement("div");
    actions.className = "qm-checkout-actions";
    actions.appendChild(button("qm-paid", "plain-action", "I\u2019ve paid", function () {
      N.call("master_checkoutVerify").catch(function () {});
    }));
    actions.appendChild(button("qm-in-browser", "plain-action", "Open in browser instead", function () {
      N.call("master_checkoutInBrowser").catch(function () {});
    }));
    box.appendChild(text);
    box.appendChild(actions);
    var error = $("checkout-error");
    if (error && error.parentNode === dialog) dialog.insertBefore(box, error);
    else dialog.appendChild(box);
    return box;
  }

  function renderCheckout(s) {
    var dialog = $("checkout-dialog");
    if (!dialog) return;
    var leftOpen = s.state === "ready" && Boolean(s.payment && s.payment.openCheckout);
    if (s.state !== "checkout" && !leftOpen) {
      setHidden($("qm-checkout-wait"), true);
      return;
    }
    var box = checkoutBox(dialog);
    if (leftOpen) {
      // Back from a checkout that may still be paid: the way back to it stays offered (the notice
      // says why a way there did not open).
      setText($("qm-checkout-wait-text"), s.notice || LEFT_OPEN);
      setHidden($("qm-in-browser"), false);
      setHidden($("qm-paid"), true);
      setHidden(box, false);
      return;
    }
    var payment = s.payment || {};
    var address = Boolean(payment.checkoutUrl);
    var inBrowser = payment.inBrowser === true;
    var text;
    if (!address) text = "Starting secure checkout\u2026";
    else if (inBrowser) text = s.notice || "Finish paying in your browser. Quorvane picks it up here automatically.";
    else text = s.notice || "Complete the payment in the checkout window. Payments are handled by Stripe.";
    setText($("qm-checkout-wait-text"), text);
    setHidden($("qm-in-browser"), !address || inBrowser);
    setHidden($("qm-paid"), !address);
    setHidden(box, false);
  }

  // While the checkout runs in its window, which may be behind this one, "Complete checkout" stays
  // pressable (the journey holds it while its run waits) and brings that window to the front.
  var confirmFreed = null;

  function renderConfirm(s) {
    var confirm = $("confirm-checkout");
    if (!confirm || s.state !== "checkout") {
      confirmFreed = null;
      return;
    }
    if (windowCheckout(s)) {
      if (confirm.disabled) {
        confirm.disabled = false;
        confirmFreed = confirm;
      }
    } else if (confirmFreed === confirm && !confirm.disabled) {
      confirm.disabled = true; // held again for the journey's run
      confirmFreed = null;
    }
  }

  function windowCheckout(s) {
    var payment = s.payment || {};
    return s.state === "checkout" && Boolean(payment.checkoutUrl) && payment.inBrowser !== true;
  }

  document.addEventListener("click", function (event) {
    var target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    if (target.closest("#confirm-checkout") && windowCheckout(snapshot())) {
      // The journey's own checkout still runs: native only brings its window forward.
      event.preventDefault();
      event.stopPropagation();
      N.call("master_checkout", "").catch(function () {});
      return;
    }
    // A code applied makes an order of its own: what was said of the last one no longer holds.
    if (target.closest("#apply-code")) setText($("checkout-error"), "");
  }, true);

  // The checkout dialog closed (its ×, Escape) while native is still in a checkout the page's own
  // run did not start (its way back in the browser): the page has left the checkout, so native
  // leaves it too. It stays followed until the site says paid or over. The event comes a task
  // after the close: a dialog open again by then (× and then Export, and maybe Complete checkout
  // with native already back in its checkout) was never left.
  document.addEventListener("close", function (event) {
    var target = event.target;
    if (!target || target.id !== "checkout-dialog" || target.open || snapshot().state !== "checkout") return;
    N.log("checkout dialog closed during a checkout: leaving it");
    N.call("master_cancel").catch(function () {});
  }, true);

  // ---- Delivery ------------------------------------------------------------------------------

  // True once the download has started (a file was chosen).
  function downloadMaster() {
    downloadError = "";
    var started = false;
    return N.call("master_download").then(function (answer) {
      if (answer && answer.cancelled) return;
      if (!answer || !answer.ok) downloadError = DOWNLOAD_FAILED;
      else started = true;
    }, function () {
      downloadError = DOWNLOAD_FAILED;
    }).then(function () {
      renderDelivery(snapshot());
      return started;
    });
  }

  function savedBadge() {
    var badge = $("qm-saved");
    if (badge) return badge;
    badge = document.createElement("div");
    badge.id = "qm-saved";
    badge.className = "qm-saved";
    badge.setAttribute("role", "status");
    var dot = document.createElement("i");
    var words = document.createElement("span");
    words.className = "qm-saved-words";
    var bold = document.createElement("strong");
    bold.textContent = WORDS.savedOn;
    var name = document.createElement("span");
    name.id = "qm-saved-name";
    words.appendChild(bold);
    words.appendChild(name);
    badge.appendChild(dot);
    badge.appendChild(words);
    badge.appendChild(button("qm-reveal", "button small", WORDS.reveal, function () {
      var note = $("qm-reveal-note");
      setHidden(note, true);
      N.call("master_reveal").then(function (answer) {
        if (!answer || !answer.ok || answer.shown !== false || typeof answer.folder !== "string") return;
        setText(note, revealFailed(answer.folder));
        setHidden(note, $("qm-saved").hidden);
      }).catch(function () {});
    }));
    var note = document.createElement("p");
    note.id = "qm-reveal-note";
    note.className = "qm-reveal-note";
    note.setAttribute("role", "status");
    note.hidden = true;
    badge.appendChild(note);
    var top = $("qm-top");
    top.insertBefore(badge, $("qm-pill"));
    return badge;
  }

  function renderDelivery(s) {
    setText(document.querySelector("#checkout-dialog .checkout-note"), EXPORT.checkoutNote);
    var card = document.querySelector(".export-card");
    var copy = $("export-copy");
    if (card && copy) {
      if (!isPaid(s.state)) {
        setText(copy, EXPORT.unpaid);
      } else {
        var delivering = s.state === "delivering";
        var percent = Math.round((Number(s.progress) || 0) * 100);
        setText(copy, s.state === "delivered" ? EXPORT.saved : EXPORT.paid);
        var download = $("qm-download");
        if (!download) {
          download = button("qm-download", "button primary", "Download master", downloadMaster);
          var status = $("export-status");
          if (status && status.parentNode) status.parentNode.insertBefore(download, status);
          else card.appendChild(download);
        }
        // Download takes the export button's place in the same frame: the journey's own render of
        // the paid card comes later, and both at once would move the results for a frame.
        var exportButton = $("checkout-open");
        if (exportButton && exportButton.parentNode) exportButton.parentNode.removeChild(exportButton);
        setText(download, delivering ? "Downloading\u2026 " + percent + "%" : "Download master");
        if (download.disabled !== delivering) download.disabled = delivering;
        setAttr(download, "aria-busy", delivering ? "true" : "false");
        setText($("export-status"), delivering ? "Saving your master\u2026 " + percent + "%" : (s.error || downloadError || ""));
      }
    }
    var savedName = s.delivery && s.delivery.savedName ? String(s.delivery.savedName) : "";
    if (s.state === "delivered" && savedName) {
      var badge = savedBadge();
      setText($("qm-saved-name"), savedName);
      setHidden(badge, false);
    } else {
      setHidden($("qm-saved"), true);
      setHidden($("qm-reveal-note"), true);
    }
  }

  function queueDelivery() {
    if (deliveryQueued) return;
    deliveryQueued = true;
    Promise.resolve().then(function () {
      deliveryQueued = false;
      renderDelivery(snapshot());
      renderWaiting(); // the journey may have written its own hint meanwhile
    });
  }

  function render(s) {
    var current = s || snapshot();
    renderPill();
    renderCheckout(current);
    renderConfirm(current);
    renderDelivery(current);
    openWaiting();
  }

  // ---- Layout fit ----------------------------------------------------------------------------

  function finite(value, fallback) {
    return typeof value === "number" && isFinite(value) ? value : fallback;
  }

  function fit() {
    var current = step() || "upload";
    var innerHeight = finite(window.innerHeight, 0);
    var H = innerHeight - TOP_BAR;
    var W = finite(window.innerWidth, 0);
    var results = current === "results";
    var largest = Math.round(Math.min(results ? 330 : 440, H * (results ? 0.5 : current === "processing" ? 0.56 : 0.66), W * (results ? 0.22 : 0.32)));
    var smallest = results ? 140 : current === "processing" ? 170 : 190;
    largest = Math.max(smallest, finite(largest, smallest));

    function overflow() {
      return Math.max(0, document.documentElement.scrollHeight - innerHeight);
    }
    function fits(disc, k) {
      root.style.setProperty("--qm-disc", disc + "px");
      root.style.setProperty("--qm-k", String(k));
      return overflow() === 0;
    }

    var k = K_STEPS[K_STEPS.length - 1];
    for (var i = 0; i < K_STEPS.length; i++) {
      if (fits(smallest, K_STEPS[i])) {
        k = K_STEPS[i];
        break;
      }
    }
    var disc;
    if (fits(largest, k)) {
      disc = largest;
    } else if (!fits(smallest, k)) {
      disc = smallest;
    } else {
      var low = smallest;
      var high = largest;
      while (high - low > 6) {
        var middle = Math.round((low + high) / 2);
        if (fits(middle, k)) low = middle;
        else high = middle;
      }
      disc = low;
    }
    fits(disc, k);
    var spill = overflow();
    lastFit = { height: document.documentElement.scrollHeight, width: W, windowHeight: innerHeight };
    root.setAttribute("data-qm-fit", spill > 0 ? "overflow" : "ok");
    var line = "fit: " + current + " " + W + "x" + innerHeight + " disc=" + disc + " k=" + k + " overflow=" + spill;
    if (line !== lastFitLine) {
      lastFitLine = line;
      N.log(line);
    }
  }

  function fitSoon(delay) {
    clearTimeout(fitTimer);
    fitTimer = setTimeout(fit, delay);
  }

  function fitBurst() {
    [0, 80, 300, 800, 1600].forEach(function (delay) { setTimeout(fit, delay); });
  }

  // ---- Start ---------------------------------------------------------------------------------

  N.on("masterState", render);

  var routed = false;

  N.on("masterState", function (s) {
    if (routed && !restoring && unknownPaidMaster(s)) {
      keepLoadedMixWaiting();
      restoreOnce({ session: s }).then(openWaiting);
    }
    takeLatePayment(s);
  });

  // A payment that arrives after the checkout window was closed (a slow card, a page paid in the
  // browser) makes this page's master paid. A checkout dialog still open takes it as the journey
  // takes any payment: its confirm asks native, which answers paid at once. Without the dialog,
  // the results are shown again with the receipt.
  function takeLatePayment(s) {
    var dialog = $("checkout-dialog");
    var confirm = $("confirm-checkout");
    var backend = window.QuorvaneMasterBackend;
    var key = s && s.master ? s.master.objectKey : "";
    if (s.state !== "paid" || !dialog || !backend || !backend.knowsMaster(key)) return;
    if (dialog.open) {
      if (!confirm || confirm.disabled) return;
      N.log("payment arrived after the checkout window closed");
      confirm.click();
      return;
    }
    var session = window.QuorvaneSession;
    var result = session && session.results ? session.results.master : null;
    var shown = session && session.receipt && result && session.receipt.resultId === result.id;
    if (!result || shown || step() !== "results" || !backend.masterOf || backend.masterOf(result.id) !== key) return;
    window.QuorvaneBackend.verify({ resultId: result.id }).then(function (receipt) {
      if (session.results.master !== result || (session.receipt && session.receipt.resultId === result.id)) return;
      session.receipt = receipt;
      N.log("payment arrived after the checkout window closed; the results show it");
      window.dispatchEvent(new PopStateEvent("popstate", { state: window.history.state }));
    }, function (error) {
      N.log("late payment not shown: " + messageOf(error));
    });
  }

  N.ready.then(function (answer) {
    if (answer && Array.isArray(answer.waiting) && answer.waiting.length) showWaiting(answer.waiting);
    if (answer && answer.incoming && !incoming) setIncoming(answer.incoming);
    render(snapshot());
    var opened = answer && answer.open;
    var onRoute = function () {
      document.removeEventListener("quorvane:route", onRoute);
      routed = true;
      restoreOnce(answer).then(function () {
        if (unknownPaidMaster(snapshot())) return restoreOnce({ session: snapshot() });
        return undefined;
      }).then(function () {
        // A file that stopped the page before it loaded again.
        if (answer && answer.refused) showError(String(answer.refused));
        var record = openedEarly || opened;
        openedEarly = null;
        if (record && record.id) whenFree(function () { openImport(record); }, String(record.name || ""));
      });
    };
    // The journey may have routed before native answered; then there is no route to wait for.
    if (step()) onRoute();
    else document.addEventListener("quorvane:route", onRoute);
  });

  // Touches the class only when it is there: rewriting an unchanged class attribute is a
  // mutation of its own, which would wake the body's observer again without end.
  function leftResults() {
    if (step() === "results") return;
    ["qm-no-preview", "qm-no-track"].forEach(function (name) {
      if (document.body.classList.contains(name)) document.body.classList.remove(name);
    });
  }

  // The pill follows the journey's reading as it starts and ends (the upload label's class), not a
  // tick later: a file refused after a long read leaves no "Reading" over its refusal.
  var readingWatch = null;
  function watchReading() {
    if (readingWatch) readingWatch.disconnect();
    readingWatch = null;
    var label = document.querySelector("label.file-label");
    if (!label || typeof MutationObserver !== "function") return;
    readingWatch = new MutationObserver(renderPill);
    readingWatch.observe(label, { attributes: true, attributeFilter: ["class"] });
  }

  document.addEventListener("quorvane:route", function () {
    journeyHint = null; // the journey drew its hint anew
    beforeIncoming = null; // and its upload step
    renderIncoming();
    renderWaiting();
    leftResults();
    watchReading();
    renderPill();
    fitBurst();
  });
  // The fit runs before the window paints at its new size (resize events come just before the
  // frame), so the page is laid out once, at that size, not first with the old fit's spacing.
  window.addEventListener("resize", function () {
    fit();
    fitSoon(40);
  });

  // A change that leaves the page taller than the fit left it, or in a window of another size,
  // is fitted before it paints; any other waits until the changes settle.
  function fitWhenMoved() {
    var doc = document.documentElement;
    if (doc.scrollHeight !== lastFit.height || window.innerWidth !== lastFit.width || window.innerHeight !== lastFit.windowHeight) fit();
    else fitSoon(30);
  }

  function watch() {
    watchReading();
    new MutationObserver(function () {
      notedAMix();
      leftResults();
      renderPill();
      // A new step is fitted before it paints (observers run before the frame); the burst
      // follows what loads after it.
      fit();
      fitBurst();
      openWaiting();
    }).observe(document.body, { attributes: true, attributeFilter: ["data-step", "class"] });
    new MutationObserver(queueDelivery).observe(document.body, { childList: true, subtree: true, characterData: true });
    // The compare controls and the track stage come and go with the journey's renders.
    new MutationObserver(function (mutations) {
      for (var i = 0; i < mutations.length; i++) {
        var target = mutations[i].target;
        if (target.id === "compare-controls" || target.id === "track-stage" ||
            (target.closest && target.closest("#studio-panel"))) {
          fitWhenMoved();
          return;
        }
      }
    }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["hidden"] });
  }

  if (document.body) watch();
  else document.addEventListener("DOMContentLoaded", watch);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(fit, function () {});

  setInterval(renderPill, 700);
  fitBurst();

  // ---- Rest ----------------------------------------------------------------------------------

  // WebKit's web process keeps much of what a mix's pages held. Back at the upload step after a
  // mix and left alone, the page asks native code to load it again in a new process out of sight;
  // the new page takes this one's place only while both are at rest, so the swap changes nothing
  // a person sees or has started.
  var QUIET_MS = 3000;
  var REST_CHECK_MS = 5000;
  var ASK_AGAIN_MS = 30000;
  var heldAMix = false;
  var lastInput = -Infinity;
  var framesDrawn = 0;
  var askedAt = -Infinity;

  ["pointerdown", "pointermove", "keydown", "wheel", "dragenter", "dragover", "drop", "touchstart", "focusin"].forEach(function (type) {
    window.addEventListener(type, function () { lastInput = performance.now(); }, { capture: true, passive: true });
  });
  (function countFrames() {
    framesDrawn += 1;
    if (framesDrawn < 3) requestAnimationFrame(countFrames);
  })();

  function notedAMix() {
    var current = step();
    if ((current && current !== "upload") || journeyReads() || toldReading) heldAMix = true;
  }

  function shows(id) {
    var element = $(id);
    return Boolean(element && visible(element) && element.textContent.trim());
  }

  // A mix on screen: the track card, or a file the journey holds (also while it is hidden).
  function showsAMix() {
    var session = window.QuorvaneSession;
    return Boolean((session && session.file) || visible($("loaded-track")));
  }

  // True while the page is at the upload step with no mix on it, drawn, with nothing under way
  // (no native call waits for its answer: an open panel's, a dialog's), shown for a moment or
  // taken from native code once, and nothing at the keyboard.
  function atRest() {
    var s = snapshot();
    var active = document.activeElement;
    var scroller = document.scrollingElement || document.documentElement;
    var disc = window.QuorvaneDiscArt;
    return document.readyState === "complete" && document.visibilityState === "visible" && framesDrawn >= 3 &&
      (!disc || disc.baked()) &&
      step() === "upload" && !journeyReads() && !incoming && !waitingFile && !restoring && !toldReading && !showsAMix() &&
      N.callsWaiting() === 0 &&
      ["empty", "ready", "delivered"].indexOf(s.state) >= 0 && !document.querySelector("dialog[open]") &&
      !shows("studio-error") && !shows("toast") && !visible($("qm-next")) && !visible($("studio-panel")) &&
      (!active || active === document.body || active === document.documentElement) &&
      scroller.scrollTop === 0 && !String(window.getSelection ? window.getSelection() : "") &&
      performance.now() - lastInput >= QUIET_MS;
  }

  // A page script (a test's or a benchmark's driver) meets the renewal a person meets; one that
  // keeps state in the page across it says so.
  function mayAskForRest() {
    return window.__quorvanePageScriptKeepsPage !== true;
  }

  setInterval(function () {
    notedAMix();
    if (!heldAMix || !mayAskForRest() || performance.now() - askedAt < ASK_AGAIN_MS || !atRest()) return;
    askedAt = performance.now();
    N.call("master_atRest").then(function (answer) {
      if (answer && answer.renewing) N.log("at rest after a mix: the page loads again in a new web process out of sight");
    }, function () {});
  }, REST_CHECK_MS);

  window.QuorvaneMasterApp = Object.freeze({ handToSite: handToSite, openImport: openImport, fit: fit, atRest: atRest });
})();
