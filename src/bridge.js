// The page's end of the connection to the host. Served as /__bridge/main.js and run before any of
// the page's scripts. It gives the page window.dorvo, answers the host's probes, and makes the
// frameless window's caption bar and edges work. The host fills in the per-window settings below.
(function () {
  'use strict';

  const webview = window.chrome?.webview;
  // In a plain browser (or if loaded twice) stay out of the way: the page then uses its preview store.
  if (!webview || window.dorvo) return;

  // { kind, nativeRegions, resizable }, written in by the host for this window.
  const shell = __SHELL__;

  const root = document.documentElement;
  const pending = new Map(); // request id -> { resolve, reject }
  const listeners = new Map(); // event name -> Set of handlers
  let seq = 0;

  // Members go out in the order i, c, a and absent ones are left out, so the probes are the exact
  // texts the host recognises without parsing them.
  function send(c, a, i) {
    const msg = {};
    if (i) msg.i = i;
    msg.c = c;
    if (a) msg.a = a;
    webview.postMessage(JSON.stringify(msg));
  }

  // ---- Requests, replies and events ----

  function invoke(channel, ...args) {
    const id = ++seq;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        send(channel, args, id);
      } catch (err) {
        pending.delete(id);
        throw err;
      }
    });
  }

  function on(channel, handler) {
    let set = listeners.get(channel);
    if (!set) listeners.set(channel, (set = new Set()));
    set.add(handler);
    return () => { set.delete(handler); };
  }

  function emit(name, value) {
    const set = listeners.get(name);
    if (!set) return;
    // A copy, so handlers may unsubscribe (themselves or others) while the event is delivered.
    for (const handler of [...set]) {
      try {
        handler(value);
      } catch (err) {
        console.error(err);
      }
    }
  }

  function onReply(msg) {
    const waiter = pending.get(msg.r);
    if (!waiter) return; // answered already, or never asked
    pending.delete(msg.r);
    if ('e' in msg) waiter.reject(new Error(msg.e));
    else waiter.resolve(msg.v);
  }

  function onEvent(name, value) {
    if (name === 'hb') { send('hb'); return; }
    if (name === 'frame') { waitForSize(value); return; }
    if (name === 'win:maximized') root.classList.toggle('maximized', !!value);
    emit(name, value);
  }

  // The host echoes every message back unchanged; only its own texts start with "T:".
  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (typeof data !== 'string' || !data.startsWith('T:')) return;
    let msg;
    try {
      msg = JSON.parse(data.slice(2));
    } catch {
      return;
    }
    if (!msg || typeof msg !== 'object') return;
    if ('r' in msg) onReply(msg);
    else if (typeof msg.ev === 'string') onEvent(msg.ev, msg.v);
  });

  // ---- Frame wait: the host holds a still picture over the window until the page has been
  // drawn at the new size. A size that never comes must not hold the picture forever. ----

  function waitForSize(size) {
    const [w, h] = Array.isArray(size) ? size : [];
    const deadline = performance.now() + 500;
    const check = () => {
      const reached = Math.abs(window.innerWidth - w) <= 1 && Math.abs(window.innerHeight - h) <= 1;
      if (reached || performance.now() >= deadline) {
        // Two more frames, so the layout at this size has really been painted.
        requestAnimationFrame(() => requestAnimationFrame(() => send('frame')));
      } else {
        requestAnimationFrame(check);
      }
    };
    requestAnimationFrame(check);
  }

  // ---- Caption dragging, when the engine does not turn the bar into a native caption ----

  const noDrag = 'button, input, select, textarea, a, label, [contenteditable], .search, ' +
    '.speed-chip, .caption-btns, [data-no-drag]';

  if (!shell.nativeRegions) {
    // Capture phase: the bar's own handlers must not keep the window from being dragged.
    document.addEventListener('mousedown', (event) => {
      const target = event.target;
      if (event.button !== 0 || !(target instanceof Element)) return;
      if (!target.closest('.appbar') || target.closest(noDrag)) return;
      event.preventDefault(); // or the press starts a text selection
      send(event.detail === 2 && shell.resizable ? 'win:toggleMax' : 'win:drag', []);
    }, true);
  }

  // Whatever is dropped on the window (a link, a file) must never navigate away from the page.
  window.addEventListener('dragover', (event) => event.preventDefault(), true);
  window.addEventListener('drop', (event) => event.preventDefault(), true);

  // ---- Bands: where the caption bars have free space, for the still picture during a resize ----

  let extraBands = () => [];
  let lastBands = '';
  let bandsFrame = 0;
  let reporting = false; // starts once the edge strips exist
  const watched = new WeakSet();
  let sizeWatch = null;

  function watchSize(el) {
    if (!sizeWatch || watched.has(el)) return;
    watched.add(el);
    sizeWatch.observe(el);
  }

  function requestBands() {
    if (!reporting || bandsFrame) return;
    bandsFrame = requestAnimationFrame(() => {
      bandsFrame = 0;
      reportBands();
    });
  }

  // The free middle of a marked bar runs from the nearest shown item on one side of the mark to
  // the nearest on the other, gaps included, so a mark of no width still works.
  function markedBand(mark) {
    const bar = mark.parentElement;
    watchSize(mark);
    watchSize(bar);
    const m = mark.getBoundingClientRect();
    const b = bar.getBoundingClientRect();
    const mid = m.left + m.width / 2;
    let x0 = b.left;
    let x1 = b.right;
    for (const child of bar.children) {
      if (child === mark) continue;
      const r = child.getBoundingClientRect();
      if (r.width === 0) continue;
      if (r.right <= mid) x0 = Math.max(x0, r.right);
      else if (r.left >= mid) x1 = Math.min(x1, r.left);
    }
    return [b.top, b.bottom, x0, x1];
  }

  function reportBands() {
    const marks = [...document.querySelectorAll('[data-still-split]')].filter((m) => m.parentElement);
    if (!marks.length) return;
    let extra = [];
    try {
      const got = extraBands();
      if (Array.isArray(got)) extra = got.filter((band) => Array.isArray(band) && band.length === 4);
    } catch {
      extra = []; // a faulty source must not cost the marked bars their bands
    }
    const bands = marks.map(markedBand).concat(extra)
      .map((band) => band.map((n) => Math.round(n)))
      .sort((p, q) => p[0] - q[0]);
    const text = JSON.stringify(bands);
    if (text === lastBands) return;
    lastBands = text;
    send('bands', bands);
  }

  function startBands() {
    reporting = true;
    sizeWatch = new ResizeObserver(requestBands);
    // Switching the language mirrors the bar without changing any sizes.
    new MutationObserver(requestBands).observe(root, { attributes: true, attributeFilter: ['dir', 'lang'] });
    window.addEventListener('resize', requestBands);
    requestBands();
  }

  // ---- Edge strips: invisible handles along the frameless window's border ----

  const S = 5; // strip thickness in CSS pixels
  const edges = [
    ['n', `top:0;left:${S}px;right:${S}px;height:${S}px`, 'ns-resize'],
    ['s', `bottom:0;left:${S}px;right:${S}px;height:${S}px`, 'ns-resize'],
    ['w', `left:0;top:${S}px;bottom:${S}px;width:${S}px`, 'ew-resize'],
    ['e', `right:0;top:${S}px;bottom:${S}px;width:${S}px`, 'ew-resize'],
    ['nw', `top:0;left:0;width:${2 * S}px;height:${2 * S}px`, 'nwse-resize'],
    ['ne', `top:0;right:0;width:${2 * S}px;height:${2 * S}px`, 'nesw-resize'],
    ['sw', `bottom:0;left:0;width:${2 * S}px;height:${2 * S}px`, 'nesw-resize'],
    ['se', `bottom:0;right:0;width:${2 * S}px;height:${2 * S}px`, 'nwse-resize'],
  ];

  function addEdges() {
    const style = document.createElement('style');
    // A maximized window has no edges to drag.
    style.textContent = '.dorvo-edge{position:fixed;z-index:2147483647;background:transparent}' +
      ':root.maximized .dorvo-edge{display:none}';
    document.head.appendChild(style);
    for (const [edge, place, cursor] of edges) {
      const strip = document.createElement('div');
      strip.className = 'dorvo-edge';
      strip.style.cssText = `${place};cursor:${cursor}`;
      strip.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        send('win:resize', [edge]);
      });
      document.body.appendChild(strip);
    }
  }

  // ---- Ready step ----

  const capChannels = { min: 'win:minimize', max: 'win:toggleMax' };

  function ready() {
    root.classList.add('native-shell');
    if (shell.kind === 'main') {
      root.classList.add('custom-caption');
      for (const btn of document.querySelectorAll('[data-cap]')) {
        btn.addEventListener('click', () => send(capChannels[btn.dataset.cap] || 'win:close', []));
      }
    }
    if (shell.resizable) {
      addEdges();
      startBands();
    }
  }

  // ---- The API ----

  Object.defineProperty(window, 'dorvo', {
    value: Object.freeze({
      shell: 'native',
      invoke,
      on,
      dropFiles(files) {
        if (!files || !files.length || typeof webview.postMessageWithAdditionalObjects !== 'function') return;
        webview.postMessageWithAdditionalObjects('drop', files);
      },
      stillSplits(fn) {
        if (typeof fn === 'function') extraBands = fn;
        requestBands();
      },
    }),
    enumerable: true,
  });

  // The window may have opened maximized before the page could hear about it.
  send('win:state', []);

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();
})();
