// The side panel at the start side of the pages: the document's outline and its page thumbnails.
// On a wide window it stands beside the pages; on a narrow one it lies over them and closes after
// a jump. Whether it is open and how wide it is are kept in the settings.
import { S, $, el, T } from './core.js';
import { icon } from './icons.js';
import { tell, listen } from './pagebus.js';
import { R, scroller } from './readerstate.js';
import { buildOutline, clearOutline, focusOutline, markSection } from './outline.js';
import { buildThumbs, clearThumbs, focusThumbs, markPage, placeThumbs } from './thumbs.js';

const MIN_WIDTH = 180;
const MAX_WIDTH = 480;
const MIN_PAGES_WIDTH = 480;    // narrower room for the pages puts the panel over them
const FIRST_PAGE_WAIT_MS = 3000;
const SAVE_DELAY_MS = 600;
const LIST_KEYS = new Set(['Enter', ' ', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

const root = document.documentElement;
const P = {
  open: false,
  view: 'outline',
  pdf: null,          // the document whose contents the panel holds
  loaded: null,       // promise of the contents of that document
  firstPage: null,    // promise: the reader has drawn its first page
  width: 260,
};
let widthTimer = 0;
let unsavedWidth = null; // a width set here that the stored settings do not hold yet

export const isOpen = () => P.open && !!R.doc;
const isOver = () => innerWidth - P.width < MIN_PAGES_WIDTH;
const clampWidth = (w) => Math.round(Math.min(Math.max(w, MIN_WIDTH), MAX_WIDTH));

function place() {
  const shown = isOpen();
  $('panel').hidden = !shown;
  root.classList.toggle('panel-open', shown);
  root.classList.toggle('panel-over', shown && isOver());
  root.style.setProperty('--panel-w', P.width + 'px');
  $('panelGrip').setAttribute('aria-valuenow', String(P.width));
  placeThumbs();
}

function showView(view) {
  P.view = view;
  for (const [name, tab, body] of [['outline', 'panelTabOutline', 'panelOutline'], ['thumbs', 'panelTabThumbs', 'panelThumbs']]) {
    const on = name === view;
    $(tab).setAttribute('aria-selected', String(on));
    $(tab).tabIndex = on ? 0 : -1;
    $(tab).classList.toggle('on', on);
    $(body).hidden = !on;
  }
}

// The contents are made once per document, after the reader has drawn its first page.
function load() {
  const pdf = R.pdf;
  if (P.pdf === pdf && P.loaded) return P.loaded;
  P.pdf = pdf;
  P.loaded = (async () => {
    await P.firstPage;
    if (P.pdf !== pdf) return;
    const entries = await buildOutline(pdf, $('panelOutline'), jumped);
    if (P.pdf !== pdf) return;
    if (!entries) {
      const none = el('p', 'panel-none');
      none.textContent = T('panel.noOutline');
      $('panelOutline').replaceChildren(none);
    }
    showView(entries ? 'outline' : 'thumbs');
    await buildThumbs(pdf, $('panelThumbs'), jumped);
    markSection(R.page);
  })();
  return P.loaded;
}

function setOpen(open, remember) {
  const focusInside = $('panel').contains(document.activeElement);
  P.open = open;
  place();
  if (open && R.pdf) load();
  if (!open && focusInside) scroller().focus({ preventScroll: true });
  if (remember) tell('setting', { key: 'panel', value: open });
  tell('panel:changed');
}

// The bar button, the menu item and F4.
export async function togglePanel() {
  if (!R.doc) return;
  const open = !isOpen();
  setOpen(open, true);
  if (!open || !R.pdf) return;
  await load();
  if (isOpen()) focusPanel();
}

function focusPanel() {
  if (P.view === 'outline' && $('panelOutline').querySelector('.ol-tree')) focusOutline();
  else if (P.view === 'thumbs') focusThumbs();
  else $(P.view === 'outline' ? 'panelTabOutline' : 'panelTabThumbs').focus();
}

// After a jump on a narrow window the panel gets out of the way of the page.
function jumped(toPage) {
  if (!toPage || !isOver()) return;
  setOpen(false, false);
  scroller().focus({ preventScroll: true });
}

// A new viewer: for a new document the contents start afresh, and the panel opens as it was left
// (on a wide window only: a narrow one shows the page first).
function onViewerBuilt() {
  const { signal } = R.listeners;
  P.firstPage = new Promise((resolve) => {
    R.bus.on('pagerendered', resolve, { once: true, signal });
    setTimeout(resolve, FIRST_PAGE_WAIT_MS);
  });
  R.bus.on('pagechanging', (e) => {
    markSection(e.pageNumber);
    markPage(e.pageNumber);
  }, { signal });
  if (P.pdf !== R.pdf) {
    reset();
    P.open = !!S.settings.panel && !isOver();
  }
  place();
  if (isOpen()) load();
  tell('panel:changed');
}

function reset() {
  clearOutline();
  clearThumbs();
  Object.assign(P, { pdf: null, loaded: null });
  $('panelOutline').replaceChildren();
  $('panelThumbs').replaceChildren();
  showView('outline');
}

function onReaderClosed() {
  reset();
  P.open = false;
  place();
}

// Settings changed (here or in another window): the width follows; the layout may have turned
// the pages' order around.
export function refreshPanel() {
  // Settings answered while a width set here waits to be stored still hold the one before it.
  const stored = S.settings.panelWidth;
  if (unsavedWidth !== null && stored === unsavedWidth) unsavedWidth = null;
  if (unsavedWidth === null && Number.isFinite(stored)) P.width = clampWidth(stored);
  place();
}

// ---- Width ----

function setWidth(width, save) {
  P.width = clampWidth(Math.min(width, innerWidth - 120));
  unsavedWidth = P.width;
  place();
  clearTimeout(widthTimer);
  if (save) widthTimer = setTimeout(() => tell('setting', { key: 'panelWidth', value: P.width }), SAVE_DELAY_MS);
}

function wireGrip(grip) {
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    grip.setPointerCapture(e.pointerId);
    grip.classList.add('drag');
    const from = { x: e.clientX, width: P.width };
    const move = (ev) => setWidth(from.width + (ev.clientX - from.x) * (root.dir === 'rtl' ? -1 : 1), false);
    const up = () => {
      grip.classList.remove('drag');
      grip.removeEventListener('pointermove', move);
      setWidth(P.width, true);
    };
    grip.addEventListener('pointermove', move);
    grip.addEventListener('pointerup', up, { once: true });
    grip.addEventListener('pointercancel', up, { once: true });
  });
  // Arrows widen towards the pages and narrow away from them.
  grip.addEventListener('keydown', (e) => {
    const wider = root.dir === 'rtl' ? 'ArrowLeft' : 'ArrowRight';
    const narrower = root.dir === 'rtl' ? 'ArrowRight' : 'ArrowLeft';
    const step = { [wider]: 20, [narrower]: -20 }[e.key];
    if (!step) return;
    e.preventDefault();
    e.stopPropagation();
    setWidth(P.width + step, true);
  });
}

// ---- Building ----

function tab(id, view, iconName, key) {
  const b = el('button', 'panel-tab', `${icon(iconName, 20)}<span></span>`);
  b.type = 'button';
  b.id = id;
  b.setAttribute('role', 'tab');
  b.setAttribute('aria-controls', view === 'outline' ? 'panelOutline' : 'panelThumbs');
  b.dataset.key = key;
  b.addEventListener('click', () => showView(view));
  return b;
}

function body(id, label) {
  const b = el('div', 'panel-body');
  b.id = id;
  b.setAttribute('role', 'tabpanel');
  b.setAttribute('aria-labelledby', label);
  return b;
}

export function setPanelTexts() {
  $('panel').setAttribute('aria-label', T('menu.panel'));
  $('panelGrip').setAttribute('aria-label', T('panel.width'));
  for (const b of document.querySelectorAll('.panel-tab')) b.lastChild.textContent = T(b.dataset.key);
  document.querySelectorAll('.thumb').forEach((c) => c.setAttribute('aria-label', T('panel.page', { p: Number(c.dataset.page) })));
  placeThumbs();
}

export function initPanel() {
  const aside = el('aside', 'panel');
  aside.id = 'panel';
  aside.hidden = true;
  const tabs = el('div', 'panel-tabs');
  tabs.setAttribute('role', 'tablist');
  tabs.append(tab('panelTabOutline', 'outline', 'outline', 'panel.outline'), tab('panelTabThumbs', 'thumbs', 'thumbs', 'panel.thumbs'));
  tabs.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    showView(P.view === 'outline' ? 'thumbs' : 'outline');
    $(P.view === 'outline' ? 'panelTabOutline' : 'panelTabThumbs').focus();
  });
  const grip = el('div', 'panel-grip');
  grip.id = 'panelGrip';
  grip.tabIndex = 0;
  grip.setAttribute('role', 'separator');
  grip.setAttribute('aria-orientation', 'vertical');
  grip.setAttribute('aria-valuemin', String(MIN_WIDTH));
  grip.setAttribute('aria-valuemax', String(MAX_WIDTH));
  aside.append(tabs, body('panelOutline', 'panelTabOutline'), body('panelThumbs', 'panelTabThumbs'), grip);
  // Escape puts a panel that lies over the pages away; the keys that move in its lists stay
  // there instead of turning the reader's pages.
  aside.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && isOver()) {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false, false);
    } else if (LIST_KEYS.has(e.key) && !e.ctrlKey && !e.altKey) {
      e.stopPropagation();
    }
  });
  $('reader').append(aside);
  wireGrip(grip);
  showView('outline');
  setPanelTexts();
  refreshPanel();
  listen('reader:built', onViewerBuilt);
  listen('reader:closed', onReaderClosed);
  addEventListener('resize', place);
}
