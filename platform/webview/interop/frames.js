// Runs in a script world of its own in every frame of every page the view shows. It tells
// the helper which frame a coming navigation is for, before WebKit asks whether to load it:
// links and forms the user activated (trusted input only: a page's script cannot fake these
// events) and the addresses given to frame elements. Page scripts never see this world.
(function () {
  'use strict';

  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.__quorvane_frames__;
  if (!handler) {
    return;
  }

  var where = window === window.top ? 't' : 's';

  // kind: 'l' a link the user activated, 'f' a form the user submitted, 'e' a frame element's
  // source. Longer addresses (large data: URLs) are not reported.
  function report(kind, url) {
    if (typeof url === 'string' && url !== '' && url.length <= 65536) {
      handler.postMessage(where + kind + url);
    }
  }

  window.addEventListener('click', function (event) {
    var target = event.target;
    if (!event.isTrusted || !target || typeof target.closest !== 'function') {
      return;
    }
    var link = target.closest('a[href], area[href]');
    if (link) {
      report('l', link.href);
    }
  }, true);

  // Each press and release of a mouse button the page takes ('b', no address): the helper holds
  // keys typed after a press until the page has it.
  ['pointerdown', 'pointerup'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (event.isTrusted && event.pointerType === 'mouse') {
        handler.postMessage(where + 'b');
      }
    }, true);
  });

  window.addEventListener('submit', function (event) {
    var form = event.target;
    if (!event.isTrusted || !form) {
      return;
    }
    var submitter = event.submitter;
    report('f', submitter && submitter.hasAttribute('formaction') ? submitter.formAction : form.action);
  }, true);

  function reportFrames(node) {
    if (node.nodeType !== 1) {
      return;
    }
    if (node.localName === 'iframe' || node.localName === 'frame') {
      report('e', node.src);
    }
    if (typeof node.querySelectorAll === 'function') {
      Array.prototype.forEach.call(node.querySelectorAll('iframe, frame'), function (frame) {
        report('e', frame.src);
      });
    }
  }

  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === 'attributes') {
        reportFrames(record.target);
      } else {
        Array.prototype.forEach.call(record.addedNodes, reportFrames);
      }
    });
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
})();
