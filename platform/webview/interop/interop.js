// Page side of the native bridge, injected at document start into the top frame of the
// resource root (the page's own script world). The helper calls this function expression
// with the start-up values (an object mapping each name to an array of values) and the view's
// own values, which a start-up value of the same name overrides:
//   gpuAvailable  [false] when WebGL would run on the processor (no GPU render node), else [true]
//
// window.__JUCE__.backend
//   addEventListener(eventId, fn) -> handle    listens for native events
//   removeEventListener(handle)
//   emitEvent(eventId, payload)                sends {eventId, payload} as one JSON text
//                                              (a RangeError when it is over 64 MiB)
//   emitByBackend(eventId, payloadJsonText)    used by native code to deliver an event
// window.__JUCE__.initialisationData           the start-up values
//
// Messages leave through a DOM event that only the bridge world's script (bridge.js) hears;
// subframes and other origins never get a way to post to native code.
(function (initialisationData, viewValues) {
  'use strict';

  if (window.__JUCE__ !== undefined) {
    return;
  }

  var channel = 'quorvane-webview:post';
  var dispatchEvent = EventTarget.prototype.dispatchEvent;
  var CustomEventClass = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var listeners = new Map();
  var nextHandle = 1;

  // A longer message is dropped by the bridge (which logs it); the caller learns of it here,
  // so a call's promise fails instead of waiting for ever.
  var maxLength = 64 * 1024 * 1024;

  function post(text) {
    var detail = String(text);
    dispatchEvent.call(document, new CustomEventClass(channel, { detail: detail }));
    if (detail.length > maxLength) {
      throw new RangeError('A message to native code may hold at most 64 MiB');
    }
  }

  function reportLater(error) {
    setTimeout(function () { throw error; }, 0);
  }

  var backend = Object.freeze({
    addEventListener: function (eventId, fn) {
      var id = nextHandle++;
      var forEvent = listeners.get(eventId);
      if (forEvent === undefined) {
        forEvent = new Map();
        listeners.set(eventId, forEvent);
      }
      forEvent.set(id, fn);
      return [eventId, id];
    },

    removeEventListener: function (handle) {
      if (!Array.isArray(handle)) {
        return;
      }
      var forEvent = listeners.get(handle[0]);
      if (forEvent !== undefined) {
        forEvent.delete(handle[1]);
      }
    },

    emitEvent: function (eventId, payload) {
      post(stringify({ eventId: eventId, payload: payload }));
    },

    emitByBackend: function (eventId, payloadText) {
      var forEvent = listeners.get(eventId);
      if (forEvent === undefined || forEvent.size === 0) {
        return;
      }
      var payload = parse(payloadText);
      Array.from(forEvent.values()).forEach(function (fn) {
        try {
          fn(payload);
        } catch (error) {
          reportLater(error);
        }
      });
    }
  });

  var data = {};
  [viewValues, initialisationData].forEach(function (values) {
    Object.keys(values || {}).forEach(function (name) {
      data[name] = Object.freeze(values[name]);
    });
  });

  Object.defineProperty(window, '__JUCE__', {
    value: Object.freeze({
      backend: backend,
      initialisationData: Object.freeze(data),
      postMessage: post
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})
