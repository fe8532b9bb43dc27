// A fake native side for Quorvane Master's page in Chromium: installed before the page's scripts
// (context.addInitScript(fakeJuce)), it keeps the web view's protocol: "__juce__invoke" with a
// result id, "__juce__complete" with the same id as promiseId, events as JSON payloads.
"use strict";

// The fake native side, installed before the page's scripts. `__fake.answer[name]` answers a call
// (a function of the params; undefined leaves the call unanswered); every call is recorded.
function fakeJuce() {
  const listeners = new Map();
  const fake = { calls: [], answer: {}, imports: new Map() };
  const dispatch = (eventId, payload) => {
    for (const fn of (listeners.get(eventId) || []).slice()) fn(JSON.parse(JSON.stringify(payload)));
  };
  fake.emit = (eventId, payload) => setTimeout(() => dispatch(eventId, payload), 0);
  // Heard within the current task: native's answer that came before an event the page had queued.
  fake.emitNow = dispatch;
  fake.complete = (promiseId, result) => fake.emit("__juce__complete", { promiseId, result });
  fake.answer.master_getState = () => ({ session: { state: "empty", settings: {}, payment: {}, delivery: {} } });
  fake.answer.master_log = () => null;
  // As native quotes no code with nothing open for the master: the plain price.
  fake.answer.master_quote = (code) => (String(code || "").trim() ? undefined : { amount: 9, free: false, code: "", label: "" });
  fake.answer.master_importBegin = (name, size) => {
    if (!(size >= 1 && size <= 104857600)) return { error: "Choose an audio file up to 100 MiB." };
    const id = "f".repeat(31) + fake.imports.size.toString(16);
    fake.imports.set(id, { name, size, slices: [], ended: false });
    return { id };
  };
  fake.answer.master_importChunk = (id, base64) => {
    const entry = fake.imports.get(id);
    if (!entry) return { ok: false };
    entry.slices.push(atob(base64).length);
    return { ok: true };
  };
  fake.answer.master_importEnd = (id) => {
    const entry = fake.imports.get(id);
    entry.ended = true;
    return { ok: true };
  };
  window.__JUCE__ = {
    initialisationData: { masterVersion: ["0.1.0"] },
    backend: {
      addEventListener(eventId, fn) {
        if (!listeners.has(eventId)) listeners.set(eventId, []);
        listeners.get(eventId).push(fn);
        return [eventId, fn];
      },
      removeEventListener() {},
      emitEvent(eventId, payload) {
        const message = JSON.parse(JSON.stringify(payload));
        if (eventId !== "__juce__invoke") return;
        fake.calls.push(message);
        const answer = fake.answer[message.name];
        if (!answer) return;
        const result = answer(...message.params);
        if (result !== undefined) fake.complete(message.resultId, result);
      }
    }
  };
  window.__fake = fake;
}

module.exports = { fakeJuce };
