// Small pictures of the pages in the side panel. A picture is drawn at low resolution only once its
// place scrolls into view, one at a time so that the reader's own pages never wait long; a click
// or Enter jumps to the page. The pictures run in page order, from the right when the pages do.
import { S, el, T, num, isFa } from './core.js';
import { R, isSingle } from './readerstate.js';
import { keepInView } from './outline.js';

const PICTURE_WIDTH = 104;  // CSS pixels
const MAX_SCALE = 2;        // device pixels per CSS pixel, at most
const SCROLL_QUIET_MS = 120; // drawing waits while the list is being scrolled

const M = {
  pdf: null,
  box: null,
  cells: [],          // one button per page
  observer: null,
  wanted: new Set(),  // pages in view and not drawn yet
  drawing: false,
  scrolledAt: -Infinity,
  waiting: 0,        // timer of a draw put off while scrolling
  marked: null,
  onJump: null,
};

export const drawnCount = () => M.cells.filter((c) => c.classList.contains('drawn')).length;

// Right to left when the pages turn that way, else in the reading direction of the interface.
const runsRtl = () => (isSingle() ? !!S.settings.rtl : isFa());

export function placeThumbs() {
  if (M.box) M.box.dir = runsRtl() ? 'rtl' : 'ltr';
}

function cell(n, ratio) {
  const b = el('button', 'thumb');
  b.type = 'button';
  b.tabIndex = -1;
  b.dataset.page = String(n);
  b.setAttribute('aria-label', T('panel.page', { p: n }));
  const pic = el('span', 'thumb-pic');
  pic.style.aspectRatio = ratio;
  const label = el('span', 'thumb-num');
  label.textContent = num(n);
  b.append(pic, label);
  return b;
}

// Lays out one empty place per page, sized like the first page until a page is drawn.
export async function buildThumbs(pdf, box, onJump) {
  clearThumbs();
  Object.assign(M, { pdf, box, onJump });
  box.replaceChildren();
  const first = await pdf.getPage(1).catch(() => null);
  if (M.pdf !== pdf) return;
  const view = first?.getViewport({ scale: 1 });
  const ratio = view ? `${view.width} / ${view.height}` : '1 / 1.414';
  const grid = el('div', 'thumb-grid');
  M.cells = Array.from({ length: pdf.numPages }, (_, i) => cell(i + 1, ratio));
  grid.append(...M.cells);
  grid.addEventListener('click', onClick);
  grid.addEventListener('keydown', onKey);
  box.append(grid);
  box.onscroll = () => { M.scrolledAt = performance.now(); };
  placeThumbs();
  M.observer = new IntersectionObserver(onView, { root: box });
  for (const c of M.cells) M.observer.observe(c);
  markPage(R.page);
}

export function clearThumbs() {
  M.observer?.disconnect();
  clearTimeout(M.waiting);
  Object.assign(M, { pdf: null, box: null, cells: [], observer: null, wanted: new Set(), drawing: false, marked: null, onJump: null, waiting: 0 });
}

function onView(entries) {
  for (const { target, isIntersecting } of entries) {
    const n = Number(target.dataset.page);
    if (isIntersecting && !target.classList.contains('drawn')) M.wanted.add(n);
    else M.wanted.delete(n);
  }
  drawNext();
}

// Pictures are drawn once the list rests: pages flying past are never drawn, and scrolling keeps
// the main thread to itself.
function drawNext() {
  if (M.drawing || !M.wanted.size || M.waiting) return;
  const quiet = M.scrolledAt + SCROLL_QUIET_MS - performance.now();
  if (quiet > 0) {
    M.waiting = setTimeout(() => {
      M.waiting = 0;
      drawNext();
    }, quiet);
    return;
  }
  const [n] = M.wanted;
  M.wanted.delete(n);
  M.drawing = true;
  const pdf = M.pdf;
  draw(pdf, n).catch(() => {}).finally(() => {
    if (M.pdf !== pdf) return;
    M.drawing = false;
    drawNext();
  });
}

async function draw(pdf, n) {
  const page = await pdf.getPage(n);
  if (M.pdf !== pdf) return;
  const base = page.getViewport({ scale: 1 });
  const scale = (PICTURE_WIDTH * Math.min(devicePixelRatio || 1, MAX_SCALE)) / base.width;
  const viewport = page.getViewport({ scale });
  const canvas = el('canvas');
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  await page.render({ canvasContext: canvas.getContext('2d'), canvas, viewport }).promise;
  if (M.pdf !== pdf) return;
  const c = M.cells[n - 1];
  const pic = c.firstChild;
  pic.style.aspectRatio = `${base.width} / ${base.height}`;
  pic.replaceChildren(canvas);
  c.classList.add('drawn');
  M.observer.unobserve(c);
}

function jump(n) {
  if (!R.viewer) return;
  R.quietAt = performance.now();
  R.viewer.currentPageNumber = n;
  M.onJump?.(true);
}

function onClick(e) {
  const c = e.target.closest('.thumb');
  if (!c) return;
  focusCell(c);
  jump(Number(c.dataset.page));
}

function focusable(c) {
  for (const other of M.cells) other.tabIndex = other === c ? 0 : -1;
}

function focusCell(c) {
  if (!c) return;
  focusable(c);
  c.focus();
}

// Arrows move over the pictures as they lie on the screen.
function onKey(e) {
  const c = e.target.closest?.('.thumb');
  if (!c || e.ctrlKey || e.altKey || e.metaKey) return;
  const at = M.cells.indexOf(c);
  const columns = Math.max(1, M.cells.filter((o) => o.offsetTop === M.cells[0].offsetTop).length);
  const ahead = M.box.dir === 'rtl' ? 'ArrowLeft' : 'ArrowRight';
  const behind = M.box.dir === 'rtl' ? 'ArrowRight' : 'ArrowLeft';
  const to = {
    [ahead]: at + 1,
    [behind]: at - 1,
    ArrowDown: at + columns,
    ArrowUp: at - columns,
    Home: 0,
    End: M.cells.length - 1,
  }[e.key];
  if (to === undefined) return;
  e.preventDefault();
  e.stopPropagation();
  focusCell(M.cells[Math.min(Math.max(to, 0), M.cells.length - 1)]);
}

export function markPage(n) {
  const c = M.cells[n - 1];
  if (!c || c === M.marked) return;
  M.marked?.classList.remove('cur');
  M.marked?.removeAttribute('aria-current');
  c.classList.add('cur');
  c.setAttribute('aria-current', 'page');
  if (!M.cells.some((o) => o.tabIndex === 0) || M.marked?.tabIndex === 0) focusable(c);
  M.marked = c;
  keepInView(c, M.box);
}

export function focusThumbs() {
  focusCell(M.marked || M.cells[0]);
}
