// Stand-ins for node tests of the visual modules: a canvas whose 2-D context keeps raw RGBA bytes,
// records paint calls and gradients (kind, arguments, stops), and keeps save/restore state; a
// document that makes such canvases; timers moved by hand.
"use strict";

class FakeGradient {
  constructor(kind, args) {
    this.kind = kind;
    this.args = args;
    this.stops = [];
  }
  addColorStop(offset, color) { this.stops.push([offset, color]); }
}

const STATE = ["fillStyle", "strokeStyle", "globalAlpha", "globalCompositeOperation", "transform"];

class FakeContext {
  constructor(canvas) {
    this.canvas = canvas;
    this.fillStyle = "#000";
    this.strokeStyle = "#000";
    this.globalAlpha = 1;
    this.globalCompositeOperation = "source-over";
    this.transform = [1, 0, 0, 1, 0, 0];
    this.stack = [];
    this.calls = [];
    this.gradientsMade = 0;
  }
  save() { this.stack.push(STATE.map((key) => this[key])); }
  restore() {
    const state = this.stack.pop();
    if (state) STATE.forEach((key, i) => { this[key] = state[i]; });
  }
  setTransform(a, b, c, d, e, f) { this.transform = [a, b, c, d, e, f]; }
  getTransform() { const [a, b, c, d, e, f] = this.transform; return { a, b, c, d, e, f }; }
  transformNow() { return this.transform.slice(); }
  createLinearGradient(...args) { this.gradientsMade++; return new FakeGradient("createLinearGradient", args); }
  createRadialGradient(...args) { this.gradientsMade++; return new FakeGradient("createRadialGradient", args); }
  createConicGradient(...args) { this.gradientsMade++; return new FakeGradient("createConicGradient", args); }
  paint(name, styleName) { this.calls.push({ name, style: this[styleName], alpha: this.globalAlpha }); }
  fill() { this.paint("fill", "fillStyle"); }
  fillRect() { this.paint("fillRect", "fillStyle"); }
  stroke() { this.paint("stroke", "strokeStyle"); }
  drawImage(source) { if (source.data) this.canvas.data.set(source.data.subarray(0, this.canvas.data.length)); }
  getImageData(x, y, width, height) {
    if (!(width > 0 && height > 0)) throw new RangeError("The source width is 0.");
    return { data: this.canvas.data.slice(), width, height };
  }
  putImageData(image) { this.canvas.data.set(image.data); }
}

class FakeCanvas {
  constructor(width = 0, height = 0, id = "") {
    this.id = id;
    this.w = width;
    this.h = height;
    this.data = new Uint8ClampedArray(width * height * 4);
    this.context = null;
    this.lastOptions = undefined;
  }
  get width() { return this.w; }
  set width(value) { this.w = value; this.data = new Uint8ClampedArray(this.w * this.h * 4); }
  get height() { return this.h; }
  set height(value) { this.h = value; this.data = new Uint8ClampedArray(this.w * this.h * 4); }
  getContext(type, options) {
    this.lastOptions = options;
    if (type !== "2d") return null;
    if (!this.context) this.context = new FakeContext(this);
    return this.context;
  }
  toBlob(callback) { callback({ blob: true }); }
}

function fakeDocument() {
  return { createElement: () => new FakeCanvas() };
}

function manualTimers() {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  return {
    setTimeout(fn, ms = 0) {
      const id = nextId++;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout(id) { timers.delete(id); },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, timer] of timers) if (timer.at <= end && (!due || timer.at < due[1].at)) due = [id, timer];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    }
  };
}

module.exports = { FakeCanvas, FakeContext, FakeGradient, fakeDocument, manualTimers };
