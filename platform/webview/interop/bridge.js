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

  document.addEventListener('quorvane-webview:post', function (event) {
    if (typeof event.detail === 'string') {
      handler.postMessage(event.detail);
    }
  }, true);
})();
