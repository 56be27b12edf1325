// The page's window.chrome.webview on WebKit, so the bridge script is the same on every platform:
// postMessage goes to the script message handler, the host's messages come through the dispatch
// function as MessageEvents. There is no postMessageWithAdditionalObjects: dropped files reach the
// host through the window's own drop handling.
#include "win/gtk/parts.h"

namespace dorvo::win::gtk {

const char* const kWebviewShim = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.dorvo;
  if (!handler || (window.chrome && window.chrome.webview)) return;
  const post = handler.postMessage.bind(handler);
  const listeners = new Set();
  const webview = Object.freeze({
    postMessage(message) {
      post(typeof message === 'string' ? message : JSON.stringify(message));
    },
    addEventListener(type, listener) {
      if (type === 'message' && listener) listeners.add(listener);
    },
    removeEventListener(type, listener) {
      if (type === 'message') listeners.delete(listener);
    },
  });
  const chrome = window.chrome || {};
  Object.defineProperty(chrome, 'webview', { value: webview, enumerable: true });
  if (!window.chrome) Object.defineProperty(window, 'chrome', { value: chrome, enumerable: true });
  Object.defineProperty(window, '__dorvoHostMessage', {
    value: (data) => {
      const event = new MessageEvent('message', { data });
      for (const listener of [...listeners]) {
        try {
          if (typeof listener === 'function') listener.call(webview, event);
          else if (typeof listener.handleEvent === 'function') listener.handleEvent(event);
        } catch (err) {
          console.error(err);
        }
      }
    },
  });
})();
)JS";

}  // namespace dorvo::win::gtk
