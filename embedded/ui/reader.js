// The reader view around pdf.js: opening (with passwords), the viewer and its two layouts, resuming,
// the reading state kept with the host, bookmarks, go to page and the page controls. Find, zoom,
// scrolling aids, page turning and links live in modules of their own; this one re-exports what
// the shell (app.js) calls, and the shell offers a command only when its function is exported here.
import { S, $, el, esc, invoke, T, fromFaDigits, toast, dialog, iconButton } from './core.js';
import { icon } from './icons.js';
import { tell } from './pagebus.js';
import { fixDocument } from './rtlfix.js';
import { keepPageTexts, openTextWorker, readAhead } from './pagetext.js';
import { keepFewDrawnPages, keepFocusInPages, letGoOfCancelledTextLayers } from './drawnpages.js';
import { R, PDFJS, hooks, isSingle, formsOn, scroller } from './readerstate.js';
import { closeFind, foldMatches, initFind, listenFind } from './find.js';
import { initZoom, updateZoomLabel } from './zoom.js';
import { initScrolling, flashPill, placeHandle, resetScrolling, showBar } from './scrolling.js';
import { initTurning, refreshTurnButtons, goTo } from './turning.js';
import { createLinkService, initLinks } from './links.js';

export { R, isSingle };
export { openFind, closeFind } from './find.js';
export { zoom, zoomTo, zoomMenu, updateZoomLabel } from './zoom.js';
export { showBar } from './scrolling.js';
export { readerKey } from './turning.js';

// The shell keeps the bar's bookmark button in line with the current page.
const refreshMark = () => tell('page:mark');

const SAVE_DELAY_MS = 900;
const FIT_VALUES = ['auto', 'page-width', 'page-fit'];
let saveTimer = 0;
let opening = 0;  // counts openings, so that a newer one makes an older one give up

const asset = (path) => new URL(path, import.meta.url).href;

// ---- Loading pdf.js ----

let loading = null;

// pdf.js goes on the global object before its viewer components load: they take it from there,
// and printing uses it too. Its worker serves every document of this page; in a window made for a
// file boot.js started it while the page loaded, otherwise (or after a failure) it starts here.
export function loadPdfjs() {
  loading ??= (async () => {
    const lib = await import('./lib/pdfjs/pdf.min.mjs');
    globalThis.pdfjsLib = lib;
    lib.GlobalWorkerOptions.workerSrc = asset('pdf-worker.js');
    const port = globalThis.pdfWorkerPort;
    globalThis.pdfWorkerPort = null;
    PDFJS.worker = new lib.PDFWorker({ name: 'reader', port });
    PDFJS.ui = await import('./lib/pdfjs/pdf_viewer.mjs');
    letGoOfCancelledTextLayers(PDFJS.ui.TextLayerBuilder);
    PDFJS.lib = lib;
    performance.mark('dorvo:pdfjs');
  })().catch((e) => {
    loading = null;
    throw e;
  });
  return loading;
}

// ---- Opening and closing ----

const cover = (show) => { $('loading').hidden = !show; };

// pdf.js reads the document by byte ranges as it needs them (the cross-reference table at the end,
// then the first page's objects), so the first page is drawn long before a large file could have
// arrived whole. The engine delivers custom-scheme answers in order, a short one behind a long one,
// so a long range is fetched in pieces one after the other and a page's range never waits long.
// A host that answers without ranges gives the whole file at once. Resolves with the source for
// pdf.js, or null when the host has no such document. lost() is
// called once when a later read fails (the file was removed or changed on disk meanwhile).
const RANGE_CHUNK = 64 << 10;
const PIECE = 1 << 20;

async function documentSource(doc, lost) {
  if (doc.url) {
    // The preview store's files are already in memory.
    try {
      const res = await fetch(doc.url);
      return res.ok ? { data: new Uint8Array(await res.arrayBuffer()) } : null;
    } catch {
      return null;
    }
  }
  performance.mark('dorvo:token');
  const url = '/doc/' + doc.token;
  const aborts = new AbortController();
  const piece = async (begin, end) => {
    const res = await fetch(url, { headers: { Range: `bytes=${begin}-${end - 1}` }, signal: aborts.signal });
    // A server without ranges answers the whole file (only the first piece takes that).
    if (res.status === 200 && begin === 0) return { whole: new Uint8Array(await res.arrayBuffer()) };
    if (res.status !== 206) throw new Error(`range answered ${res.status}`);
    return { length: Number(res.headers.get('Content-Range')?.split('/')[1]), bytes: new Uint8Array(await res.arrayBuffer()) };
  };
  const range = async (begin, end) => {
    if (end - begin <= PIECE) return (await piece(begin, end)).bytes;
    const whole = new Uint8Array(end - begin);
    for (let at = begin; at < end; at += PIECE) whole.set((await piece(at, Math.min(end, at + PIECE))).bytes, at - begin);
    return whole;
  };
  // The first piece also tells the length, and whether the host still has the file; pdf.js goes on
  // loading meanwhile.
  const ready = loadPdfjs();
  ready.catch(() => {});
  let first;
  try {
    first = await piece(0, RANGE_CHUNK);
  } catch {
    return null;
  }
  performance.mark('dorvo:bytes');
  await ready;
  if (first.whole) return { data: first.whole };
  if (!(first.length > 0)) return null;
  const transport = new PDFJS.lib.PDFDataRangeTransport(first.length, first.bytes, true);
  let failed = false;
  transport.requestDataRange = (begin, end) => {
    range(begin, end).then((bytes) => transport.onDataRange(begin, bytes), () => {
      if (failed || aborts.signal.aborted) return;
      failed = true;
      aborts.abort();
      lost();
    });
  };
  transport.abort = () => aborts.abort();
  return { range: transport, length: first.length, rangeChunkSize: RANGE_CHUNK, disableAutoFetch: true, disableStream: true };
}

// Resolves with the password, or null when the user cancels.
async function askPassword(wrong) {
  const body = el('div');
  const field = el('input', 'd-field');
  field.type = 'password';
  field.placeholder = T('lock.label');
  field.autocomplete = 'off';
  const error = el('div', 'd-error');
  error.textContent = wrong ? T('lock.wrong') : '';
  body.append(field, error);
  const id = await dialog(T('lock.title'), body, [
    { id: 'cancel', label: T('cancel') },
    { id: 'ok', label: T('ok'), primary: true },
  ], false, () => field.focus());
  return id === 'ok' ? field.value : null;
}

const failure = (key) => Object.assign(new Error(key), { key });

// Fails with an Error whose message is the text key to show ('' when nothing is to be shown). An
// opening overtaken by a newer one (or by closing) ends quietly without showing anything.
export async function openReader(doc) {
  await closeReader();
  const run = ++opening;
  const current = () => run === opening;
  Object.assign(R, { doc, page: 1, pages: 0, marks: new Set(doc.state?.marks || []), locked: false, hasForms: false });
  cover(true);
  let gone = false;
  const lost = () => {
    gone = true;
    if (current() && R.pdf) toast(T('err.gone'), 4000);
    else R.task?.destroy().catch(() => {});
  };
  try {
    const [source] = await Promise.all([documentSource(doc, lost), loadPdfjs()]);
    if (!current()) return;
    if (!source) throw failure('err.gone');
    const large = (source.length ?? source.data.length) > LARGE_BYTES; // pdf.js takes the data away
    const { pdf, password } = await openPdf(source, current);
    if (!current()) return;
    performance.mark('dorvo:parsed');
    // Encryption and forms: from the trailer and catalogue pdf.js has read; known before the cover goes.
    const meta = pdf.getMetadata().catch(() => ({}));
    R.pdf = keepPageTexts(fixDocument(pdf));
    if (!large) helpers.set(R.pdf, textHelpers(pdf, password, !!source.range));
    R.pages = pdf.numPages;
    buildViewer();
    const { info } = await meta;
    if (!current()) return;
    R.locked = !!info?.EncryptFilterName;
    R.hasForms = !!info?.IsAcroFormPresent;
    cover(false);
    invoke('win:awake', true).catch(() => {});
  } catch (e) {
    if (!current()) return;
    cover(false);
    R.task?.destroy().catch(() => {});
    Object.assign(R, { doc: null, task: null, pdf: null, pages: 0 });
    if (gone) throw failure('err.gone');
    throw e.key !== undefined ? e : failure('err.open');
  }
}

// What pdf.js is told for every document it opens.
function pdfOptions() {
  return {
    cMapUrl: asset('lib/pdfjs/cmaps/'),
    cMapPacked: true,
    standardFontDataUrl: asset('lib/pdfjs/standard_fonts/'),
    wasmUrl: asset('lib/pdfjs/wasm/'),
    iccUrl: asset('lib/pdfjs/iccs/'),
    useWorkerFetch: false,
    isEvalSupported: false,  // older pdf.js builds compile fonts with eval unless told not to
    enableXfa: false,
    enableHWA: true,
    verbosity: PDFJS.lib.VerbosityLevel.ERRORS,
  };
}

// Asks for a password as often as pdf.js needs one; a cancel gives up silently. Resolves with the
// document and the password it took (undefined when it needed none).
async function openPdf(source, current) {
  const { lib } = PDFJS;
  const task = lib.getDocument({ ...source, worker: PDFJS.worker, ...pdfOptions() });
  R.task = task;
  let given;
  return new Promise((resolve, reject) => {
    task.onPassword = async (give, reason) => {
      cover(false);
      const password = current() ? await askPassword(reason === lib.PasswordResponses.INCORRECT_PASSWORD) : null;
      if (password === null) {
        reject(failure(''));
        return;
      }
      cover(true);
      given = password;
      give(password);
    };
    task.promise.then((pdf) => resolve({ pdf, password: given }),
      (e) => reject(failure(e?.name === 'InvalidPDFException' ? 'err.notPdf' : 'err.open')));
  });
}

// The page texts of a long document are read ahead in two copies of it, each in a worker of its
// own, where the engine reports four cores or more: the drawing worker and this thread are left
// alone, and the memory the reading took goes back when the workers end. Chromium reports the
// machine's cores, and on two the workers' start-up costs more than they give; WebKit hides the
// count and reports four on two cores, where its workers still win (a search in 300 pages started
// at once 5.4 s against 6.7 s). Not worth it for a short document, nor the memory of more copies
// of a large file. The rest of a file that came by ranges comes in once the first page is drawn,
// so that saving finds it at hand: the copies are made from it.
const HELPER_PAGES = 30;
const HELPER_CORES = 4;
function textHelpers(pdf, password, byRanges) {
  const letGo = (bytes) => bytes.buffer.transfer?.(0);
  return async () => {
    if (pdf.numPages < HELPER_PAGES || !(navigator.hardwareConcurrency >= HELPER_CORES)) {
      if (byRanges) pdf.getData().then(letGo, () => {});
      return [];
    }
    const bytes = await pdf.getData();
    return [bytes, bytes.slice()].map((copy) => openTextWorker(copy, password, pdfOptions()));
  };
}

export async function closeReader() {
  opening++;
  if (!R.doc) return;
  saveState();
  tearDownViewer();
  tell('reader:closed');
  const task = R.task;
  Object.assign(R, { doc: null, task: null, pdf: null, page: 1, pages: 0, marks: new Set(), locked: false, hasForms: false });
  closeFind();
  resetScrolling();
  refreshTurnButtons();
  invoke('win:awake', false).catch(() => {});
  await task?.destroy().catch(() => {});
}

// ---- The viewer ----

function tearDownViewer() {
  R.viewer?.setDocument(null);
  R.links?.setDocument(null);
  R.listeners?.abort();
  $('viewer').replaceChildren();
  Object.assign(R, { viewer: null, bus: null, links: null, find: null, listeners: null });
}

// pdf.js names its pages for screen readers from Fluent bundles of its own, in English, formatted
// once per page. The pages are named in the reader's language instead (by applyLayout), and
// pdf.js is handed an l10n object that does nothing, which spares it loading those bundles.
const noViewerTexts = { translate: async () => {}, pause() {}, resume() {} };

function namePages() {
  for (let i = 0; i < R.pages; i++) {
    R.viewer.getPageView(i)?.div.setAttribute('aria-label', T('rec.pageOf', { p: i + 1, n: R.pages }));
  }
}

// Builds a fresh viewer for the open document, keeping page and zoom.
export function buildViewer() {
  if (!R.pdf) return;
  const { ui, lib } = PDFJS;
  const keep = R.viewer && { page: R.viewer.currentPageNumber, zoom: R.viewer.currentScaleValue };
  tearDownViewer();

  const listeners = new AbortController();
  const { signal } = listeners;
  const bus = new ui.EventBus();
  const links = createLinkService({ eventBus: bus, externalLinkTarget: ui.LinkTarget.NONE });
  const find = foldMatches(new ui.PDFFindController({ linkService: links, eventBus: bus, updateMatchesCountOnProgress: true, delay: 0 }));
  const viewer = new ui.PDFViewer({
    container: scroller(),
    viewer: $('viewer'),
    eventBus: bus,
    linkService: links,
    findController: find,
    annotationMode: formsOn() ? lib.AnnotationMode.ENABLE_FORMS : lib.AnnotationMode.ENABLE,
    annotationEditorMode: lib.AnnotationEditorType.DISABLE,
    removePageBorders: true,
    imageResourcesPath: asset('lib/pdfjs/images/'),
    supportsPinchToZoom: false,
    abortSignal: signal,
    l10n: noViewerTexts,
  });
  links.setViewer(viewer);
  Object.assign(R, { viewer, bus, links, find, listeners });
  document.documentElement.classList.toggle('forms-on', formsOn());

  const on = (name, fn) => bus.on(name, fn, { signal });
  keepFewDrawnPages(viewer, bus, scroller(), signal);
  keepFocusInPages(scroller(), signal);
  on('pagesinit', () => {
    performance.mark('dorvo:pages');
    applyLayout(true);
    if (keep) {
      viewer.currentScaleValue = keep.zoom;
      viewer.currentPageNumber = Math.min(keep.page, R.pages);
    } else {
      resume();
    }
    refreshControls();
  });
  on('pagechanging', (e) => {
    R.page = e.pageNumber;
    refreshControls();
    flashPill();
    clearTimeout(saveTimer);
    saveTimer = setTimeout(saveState, SAVE_DELAY_MS);
  });
  on('scalechanging', updateZoomLabel);
  on('pagerendered', (e) => {
    hooks.pageRendered?.(e.pageNumber, e.source);
    startReadingAhead();
  });
  listenFind(bus, signal);

  viewer.setDocument(R.pdf);
  links.setDocument(R.pdf);
  hooks.viewerBuilt?.(viewer);
  tell('reader:built');
}

// Once per document, after its first page is drawn: the text of every page is read for find
// while no page is being drawn. Not for a large file: reading a page's text loads the page's
// objects, pictures included, so the whole file would come in and stay in memory while it is open
// (a 1 GB scan took 2.7 GB); find reads such a file when asked.
const LARGE_BYTES = 64 << 20;
const readingAhead = new WeakSet();
const helpers = new WeakMap(); // document -> opener of its copies for reading ahead; none when large
function startReadingAhead() {
  if (readingAhead.has(R.pdf) || !helpers.has(R.pdf)) return;
  readingAhead.add(R.pdf);
  readAhead(R.pdf, drawing, helpers.get(R.pdf));
}

function drawing() {
  const { viewer } = R;
  const running = PDFJS.ui.RenderingStates.RUNNING;
  for (let i = 0; viewer && i < R.pages; i++) {
    if (viewer.getPageView(i)?.renderingState === running) return true;
  }
  return false;
}

// Applies the layout settings in place; the zoom is fitted anew when the layout changes.
export function applyLayout(first = false) {
  const s = S.settings;
  const single = isSingle();
  const root = document.documentElement;
  root.classList.toggle('single', single);
  root.classList.toggle('handle', !!s.handle);
  root.classList.toggle('no-select', !s.select);
  if (single) showBar(true);
  const viewer = R.viewer;
  if (viewer) {
    const mode = single ? PDFJS.ui.ScrollMode.PAGE : PDFJS.ui.ScrollMode.VERTICAL;
    const changed = viewer.scrollMode !== mode;
    if (changed) viewer.scrollMode = mode;
    if (changed || first) viewer.currentScaleValue = single ? 'page-fit' : 'auto';
    R.links.externalLinkEnabled = !!s.links;
    namePages();  // in the language just chosen
  }
  refreshControls();
  placeHandle();
}

// ---- Resuming and the reading state ----

// The page's top inside the scroller's content, in CSS pixels.
function pageTop(view) {
  const c = scroller();
  return view.div.getBoundingClientRect().top - c.getBoundingClientRect().top + c.scrollTop;
}

// Continuous layout: the part of the page above the view's top edge, 0…1.
function readingPos() {
  const view = isSingle() ? null : R.viewer?.getPageView(R.page - 1);
  if (!view?.div.clientHeight) return 0;
  const pos = (scroller().scrollTop - pageTop(view)) / view.div.clientHeight;
  return Math.min(Math.max(pos, 0), 1);
}

// Scrolls so that the given fraction of the page lies at the top of the view. Pages whose size is
// not known yet are drawn at the first page's size, so the place is set again once all are known,
// unless the reader has moved meanwhile.
function scrollToPos(page, pos) {
  const c = scroller();
  const place = () => {
    const view = R.viewer.getPageView(page - 1);
    R.quietAt = performance.now();
    c.scrollTop = pageTop(view) + pos * view.div.clientHeight;
    return c.scrollTop;
  };
  const placed = place();
  const viewer = R.viewer;
  R.bus.on('pagesloaded', () => {
    if (R.viewer === viewer && c.scrollTop === placed) place();
  }, { once: true, signal: R.listeners.signal });
}

function resume() {
  const state = R.doc.state || {};
  const page = Math.floor(state.page) || 0;
  const pos = Number(state.pos) || 0;
  if (!S.settings.resume || page < 1 || page > R.pages) return;
  if (page === 1 && !pos) return;
  if (!isSingle() && pos > 0) {
    scrollToPos(page, pos);
  } else {
    R.quietAt = performance.now();
    R.viewer.currentPageNumber = page;
  }
}

// Sends the reading state to the host now; nothing while no pages are known.
export function saveState() {
  clearTimeout(saveTimer);
  if (!R.doc || !R.pages) return;
  const state = {
    page: R.page,
    pages: R.pages,
    pos: Math.round(readingPos() * 1000) / 1000,
    marks: [...R.marks].sort((a, b) => a - b),
  };
  R.doc.state = state;
  invoke('doc:state', R.doc.id, state).catch(() => {});
}

// ---- Bookmarks ----

export const isMarked = () => R.marks.has(R.page);

export function toggleMark() {
  if (!S.settings.bookmarks || !R.doc || !R.pages) return;
  const add = !R.marks.has(R.page);
  if (add) R.marks.add(R.page);
  else R.marks.delete(R.page);
  toast(T(add ? 'bm.added' : 'bm.removed'));
  saveState();
  refreshMark();
}

function bookmarkRow(page, done, redraw) {
  const row = el('div', 'd-li bm-row', icon('markOn', 20));
  row.tabIndex = 0;
  row.setAttribute('role', 'button');
  const label = el('span', 'bm-page', esc(T('bm.page', { p: page })));
  const remove = iconButton('bm-remove', icon('close', 18), T('remove'));
  row.append(label, remove);
  remove.addEventListener('click', (e) => {
    e.stopPropagation();
    R.marks.delete(page);
    saveState();
    refreshMark();
    redraw();
  });
  row.addEventListener('click', () => done(page));
  row.addEventListener('keydown', (e) => {
    if (e.target === row && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      done(page);
    }
  });
  return row;
}

export async function showBookmarks() {
  if (!S.settings.bookmarks || !R.doc) return;
  const list = el('div', 'd-list bm-list');
  const picked = await dialog(T('bm.title'), list, [{ id: 'close', label: T('close'), primary: true }], false, (box, done) => {
    const draw = () => {
      const pages = [...R.marks].sort((a, b) => a - b);
      if (!pages.length) {
        const empty = el('p', 'd-msg bm-empty');
        empty.textContent = T('bm.empty');
        list.replaceChildren(empty);
        box.querySelector('.d-btn').focus();
        return;
      }
      list.replaceChildren(...pages.map((page) => bookmarkRow(page, done, draw)));
      list.firstChild.focus();
    };
    draw();
  });
  if (typeof picked === 'number') goTo(picked);
}

// ---- Go to page ----

export async function askGoTo() {
  if (!S.settings.goTo || !R.doc || !R.pages) return;
  const hint = T('goto.hint', { n: R.pages });
  const body = el('div');
  const field = el('input', 'd-field');
  field.type = 'text';
  field.inputMode = 'numeric';
  field.placeholder = hint;
  const error = el('div', 'd-error');
  body.append(field, error);
  const typed = () => {
    const text = fromFaDigits(field.value).trim();
    return /^\d+$/.test(text) ? Number(text) : NaN;
  };
  const valid = () => {
    const n = typed();
    const ok = n >= 1 && n <= R.pages;
    error.textContent = ok ? '' : hint;
    return ok;
  };
  const id = await dialog(T('goto.title'), body, [
    { id: 'cancel', label: T('cancel') },
    { id: 'go', label: T('goto.go'), primary: true, check: valid },
  ], false, () => field.focus());
  if (id === 'go') goTo(typed());
}

// ---- Page controls ----

function refreshControls() {
  refreshMark();
  $('pill').textContent = R.pages ? T('pill', { p: R.page, n: R.pages }) : '';
  refreshTurnButtons();
}

// ---- Resizing: fitted zooms follow the scroller's size ----

function watchSize() {
  let last = { width: 0, height: 0 };
  new ResizeObserver(([entry]) => {
    const { width, height } = entry.contentRect;
    if (!width || !height) return; // hidden behind another screen: nothing to fit
    const resized = width !== last.width || (isSingle() && height !== last.height);
    last = { width, height };
    const value = R.viewer?.currentScaleValue;
    if (resized && FIT_VALUES.includes(value)) R.viewer.currentScaleValue = value;
    placeHandle();
  }).observe(scroller());
}

export function initReader() {
  initScrolling();
  initFind();
  initZoom();
  initTurning();
  initLinks();
  watchSize();
  $('pill').addEventListener('click', () => {
    if ($('pill').classList.contains('show')) askGoTo();
  });
}
