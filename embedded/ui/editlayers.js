// The two editing layers over each page (highlights below, blended with multiply; pen strokes and
// text pictures above), the drawing of items into them, and the mouse and pen input on them.
import { $ } from './core.js';
import { R } from './readerstate.js';
import { E, record, nextId } from './editstate.js';
import { renderText, textDialog } from './textpic.js';

const SVG = 'http://www.w3.org/2000/svg';
const STEP_PX = 1.2;       // a pen point is kept only this far (screen pixels) from the last one
const ERASE_PX = 5;        // the eraser's reach beyond a stroke's half width
const MOVE_PX = 4;         // a text follows the pointer only after this much movement

const drawnOnce = new WeakSet();  // page views pdf.js has drawn at least once

const round2 = (n) => Math.round(n * 100) / 100;

// The smoothed path of a stroke: quadratic curves through the midpoints; one point is a dot.
export function pathData(pts) {
  const p = (pt) => `${pt[0]} ${pt[1]}`;
  if (pts.length === 1) return `M${p(pts[0])} l0.01 0`;
  let d = `M${p(pts[0])}`;
  for (let i = 1; i < pts.length - 1; i++) {
    const mid = [round2((pts[i][0] + pts[i + 1][0]) / 2), round2((pts[i][1] + pts[i + 1][1]) / 2)];
    d += ` Q${p(pts[i])} ${p(mid)}`;
  }
  return d + ` L${p(pts.at(-1))}`;
}

function svg(tag, attrs = {}) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  return node;
}

const pageView = (n) => R.viewer?.getPageView(n - 1);
const scale1 = (view) => view.pdfPage.getViewport({ scale: 1 });
const wanted = (n) => E.on || E.items.some((it) => it.page === n);

function makeLayer(cls, vp) {
  const layer = svg('svg', { class: cls, viewBox: `0 0 ${vp.width} ${vp.height}`, preserveAspectRatio: 'none' });
  const user = svg('g', { class: 'k-user', transform: `matrix(${vp.transform.join(' ')})` });
  layer.append(user);
  return layer;
}

// Both layers anew (a stale one removed first), with the page's items drawn.
function addLayers(view) {
  view.div.querySelectorAll(':scope > .k-marks, :scope > .k-edits').forEach((n) => n.remove());
  const vp = scale1(view);
  const marks = makeLayer('k-marks', vp);
  const edits = makeLayer('k-edits', vp);
  edits.append(svg('g', { class: 'k-texts' }));
  edits.addEventListener('pointerdown', (e) => onPress(e, view.id, edits));
  view.div.append(marks, edits);
  drawPage(view.id);
}

export function pageRendered(n, view) {
  drawnOnce.add(view);
  if (wanted(n) && !view.div.querySelector(':scope > .k-edits')) addLayers(view);
}

// Every connected page that pdf.js has drawn and that lacks its layers gets them.
export function addMissingLayers() {
  if (!R.viewer) return;
  for (let n = 1; n <= R.pages; n++) {
    const view = pageView(n);
    if (!view?.pdfPage || !drawnOnce.has(view) || !view.div.isConnected || !wanted(n)) continue;
    if (!view.div.querySelector(':scope > .k-edits')) addLayers(view);
  }
}

// pdf.js empties and refills a page's box when zooming; the layers come back once per microtask.
let queued = false;
new MutationObserver(() => {
  if (queued) return;
  queued = true;
  queueMicrotask(() => {
    queued = false;
    addMissingLayers();
  });
}).observe($('viewer'), { childList: true, subtree: true });

function strokeNode(item) {
  return svg('path', {
    d: pathData(item.pts), fill: 'none', stroke: item.color, 'stroke-width': item.width,
    'stroke-linecap': 'round', 'stroke-linejoin': 'round',
  });
}

// Empties the page's layers and draws its items again.
export function drawPage(n) {
  const view = pageView(n);
  const edits = view?.div.querySelector(':scope > .k-edits');
  if (!edits) return;
  const marks = view.div.querySelector(':scope > .k-marks');
  const vp = scale1(view);
  const penGroup = edits.querySelector('.k-user');
  const markGroup = marks.querySelector('.k-user');
  const texts = edits.querySelector('.k-texts');
  for (const g of [penGroup, markGroup, texts]) g.replaceChildren();
  for (const item of E.items) {
    if (item.page !== n) continue;
    if (item.kind === 'text') {
      const [vx, vy] = vp.convertToViewportPoint(item.x, item.y);
      const image = svg('image', { x: vx, y: vy, width: item.w, height: item.h, preserveAspectRatio: 'none' });
      image.setAttribute('href', item.img);
      image.dataset.id = item.id;
      texts.append(image);
    } else {
      (item.kind === 'mark' ? markGroup : penGroup).append(strokeNode(item));
    }
  }
}

export const drawPages = (pages) => new Set(pages).forEach(drawPage);

// ---- Input ----

// The pointer's point in user space, and one screen pixel in points.
function userPoint(layer, e) {
  const m = layer.querySelector('.k-user').getScreenCTM().inverse();
  const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(m);
  return [round2(p.x), round2(p.y)];
}
const pixelInPoints = (layer) => layer.viewBox.baseVal.width / layer.getBoundingClientRect().width;

function onPress(e, page, layer) {
  if (!E.on || e.button !== 0) return;
  e.preventDefault();
  if (E.tool === 'pen' || E.tool === 'highlight') drawStroke(e, page, layer);
  else if (E.tool === 'eraser') erase(e, page, layer);
  else if (E.tool === 'text') pressText(e, page, layer);
}

// Follows the captured pointer until it is released.
function follow(layer, e, onMove, onUp) {
  layer.setPointerCapture(e.pointerId);
  const move = (ev) => {
    if (ev.pointerId !== e.pointerId) return;
    for (const one of ev.getCoalescedEvents?.() || [ev]) onMove(one);
  };
  const up = (ev) => {
    if (ev.pointerId !== e.pointerId) return;
    layer.removeEventListener('pointermove', move);
    layer.removeEventListener('pointerup', up);
    layer.removeEventListener('pointercancel', up);
    onUp(ev);
  };
  layer.addEventListener('pointermove', move);
  layer.addEventListener('pointerup', up);
  layer.addEventListener('pointercancel', up);
}

function drawStroke(e, page, layer) {
  const mark = E.tool === 'highlight';
  const p = E.prefs;
  const item = {
    id: nextId(), page, kind: mark ? 'mark' : 'pen',
    color: mark ? p.markColor : p.penColor, width: mark ? p.markSize : p.penSize, pts: [userPoint(layer, e)],
  };
  const step = STEP_PX * pixelInPoints(layer);
  const group = (mark ? pageView(page).div.querySelector(':scope > .k-marks') : layer).querySelector('.k-user');
  const node = strokeNode(item);
  group.append(node);
  follow(layer, e, (ev) => {
    const pt = userPoint(layer, ev);
    const last = item.pts.at(-1);
    if (Math.hypot(pt[0] - last[0], pt[1] - last[1]) < step) return;
    item.pts.push(pt);
    node.setAttribute('d', pathData(item.pts));
  }, () => {
    E.items.push(item);
    drawPage(page);
    record({ type: 'add', items: [item] });
  });
}

function segmentDistance(p, a, b) {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const len = dx * dx + dy * dy;
  const t = len ? Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len)) : 0;
  return Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

function touchesStroke(item, pt, px) {
  const reach = item.width / 2 + ERASE_PX * px;
  const pts = item.pts;
  if (pts.length === 1) return segmentDistance(pt, pts[0], pts[0]) <= reach;
  for (let i = 1; i < pts.length; i++) if (segmentDistance(pt, pts[i - 1], pts[i]) <= reach) return true;
  return false;
}

function erase(e, page, layer) {
  const removed = [];
  const px = pixelInPoints(layer);
  const hit = (ev) => {
    const pt = userPoint(layer, ev);
    const under = new Set(document.elementsFromPoint(ev.clientX, ev.clientY)
      .filter((n) => n.tagName === 'image' && n.dataset.id).map((n) => Number(n.dataset.id)));
    const gone = E.items.filter((it) => it.page === page &&
      (it.kind === 'text' ? under.has(it.id) : touchesStroke(it, pt, px)));
    if (!gone.length) return;
    E.items = E.items.filter((it) => !gone.includes(it));
    removed.push(...gone);
    drawPage(page);
  };
  hit(e);
  follow(layer, e, hit, () => {
    if (removed.length) record({ type: 'remove', items: removed });
  });
}

function pressText(e, page, layer) {
  const id = Number(e.target.closest?.('image')?.dataset.id);
  const item = id && E.items.find((it) => it.id === id);
  if (!item) {
    const at = userPoint(layer, e);
    follow(layer, e, () => {}, () => newText(page, at));
    return;
  }
  const start = { x: e.clientX, y: e.clientY, pt: userPoint(layer, e), from: [item.x, item.y] };
  let moved = false;
  follow(layer, e, (ev) => {
    moved ||= Math.hypot(ev.clientX - start.x, ev.clientY - start.y) >= MOVE_PX;
    if (!moved) return;
    const pt = userPoint(layer, ev);
    item.x = round2(start.from[0] + pt[0] - start.pt[0]);
    item.y = round2(start.from[1] + pt[1] - start.pt[1]);
    drawPage(page);
  }, () => {
    if (moved) record({ type: 'move', item, from: start.from });
    else changeText(item);
  });
}

const lookOf = (item) => {
  const { text, size, color, bold, font, img, w, h } = item;
  return { text, size, color, bold, font, img, w, h };
};

async function picture(text, look) {
  return { text, ...look, ...(await renderText(text, look.size, look.color, look.bold, look.font)) };
}

async function newText(page, [x, y]) {
  const answer = await textDialog(null);
  if (answer?.action !== 'ok' || !answer.text.trim()) return;
  const item = { id: nextId(), page, kind: 'text', x, y, ...(await picture(answer.text, answer.look)) };
  E.items.push(item);
  drawPage(page);
  record({ type: 'add', items: [item] });
}

async function changeText(item) {
  const answer = await textDialog(item);
  if (!answer) return;
  if (answer.action === 'delete' || !answer.text.trim()) {
    E.items = E.items.filter((it) => it !== item);
    drawPage(item.page);
    record({ type: 'remove', items: [item] });
    return;
  }
  const before = lookOf(item);
  Object.assign(item, await picture(answer.text, answer.look));
  drawPage(item.page);
  record({ type: 'change', item, before });
}

// Swaps the item's look with the stored one, so that one step works both ways.
export function swapLook(step) {
  const now = lookOf(step.item);
  Object.assign(step.item, step.before);
  step.before = now;
}
