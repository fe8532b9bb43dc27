// Runs in the bridge's own script world, top frame of the resource root only: the one place
// that can reach the native message handler. It forwards the texts the page's interop
// object (interop.js) posts as DOM events on its document.
(function () {
  'use strict';

  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.__JUCE__;
  if (!handler) {
    return;
  }

  // A longer text is never copied out of the page: its length alone goes to the helper,
  // which logs the drop (and holds texts to the same limit in UTF-8 bytes).
  var maxLength = 64 * 1024 * 1024;

  document.addEventListener('quorvane-webview:post', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') {
      return;
    }
    if (text.length > maxLength) {
      handler.postMessage([text.length]);
      return;
    }
    handler.postMessage(text);
  }, true);
})();
