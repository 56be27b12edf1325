// Zoom: the bar's buttons and label, the zoom menu, Ctrl+wheel and two-finger zoom.
import { $, num, isFa, T, openMenu } from './core.js';
import { R, PDFJS, scroller } from './readerstate.js';

const MAX_WAIT_MS = 350;  // a zoom step waits this long at most for the drawing of the last one

const zoomed = () => { R.quietAt = performance.now(); };

export function zoom(steps) {
  if (!R.viewer) return;
  zoomed();
  if (steps > 0) R.viewer.increaseScale({ steps });
  else R.viewer.decreaseScale({ steps: -steps });
}

// value: "auto", "page-width", "page-fit", "page-actual" or a scale (1 = 100%).
export function zoomTo(value) {
  if (!R.viewer) return;
  zoomed();
  R.viewer.currentScaleValue = value;
}

const percent = (n) => (isFa() ? num(n) + '\u066a' : n + '%');

export function zoomMenu(anchor) {
  openMenu(anchor, [
    { label: T('zoom.width'), act: () => zoomTo('page-width') },
    { label: T('zoom.page'), act: () => zoomTo('page-fit') },
    { label: T('zoom.actual'), act: () => zoomTo('page-actual') },
    'sep',
    ...[50, 75, 100, 125, 150, 200, 300, 400].map((p) => ({ label: percent(p), act: () => zoomTo(p / 100) })),
  ]);
}

export function updateZoomLabel() {
  const label = $('zoomPct');
  if (label && R.viewer) label.textContent = percent(Math.round(R.viewer.currentScale * 100));
}

// ---- Ctrl+wheel and pinch: factors are gathered and applied once per animation frame ----

const batch = { factor: 1, origin: null, since: 0, frame: 0 };

function queueZoom(factor, origin) {
  batch.factor *= factor;
  batch.origin = origin;
  batch.since ||= performance.now();
  batch.frame ||= requestAnimationFrame(applyBatch);
}

const drawing = () => [...R.viewer.getCachedPageViews()]
  .some((view) => view.renderingState === PDFJS.ui.RenderingStates.RUNNING);

// Each step is drawn sharp before the next is applied, and no step waits longer than MAX_WAIT_MS.
function applyBatch() {
  batch.frame = 0;
  const viewer = R.viewer;
  if (!viewer || Math.abs(batch.factor - 1) < 1e-4) {
    Object.assign(batch, { factor: 1, since: 0 });
    return;
  }
  if (drawing() && performance.now() - batch.since < MAX_WAIT_MS) {
    batch.frame = requestAnimationFrame(applyBatch);
    return;
  }
  // pdf.js rounds scales to hundredths: a factor too small to change that stays for the next step.
  const scale = viewer.currentScale;
  if (Math.round(scale * batch.factor * 100) / 100 === scale) {
    batch.since = 0;
    return;
  }
  zoomed();
  viewer.updateScale({ scaleFactor: batch.factor, origin: batch.origin });
  Object.assign(batch, { factor: 1, since: 0 });
}

function onWheel(e) {
  if (!e.ctrlKey || !R.viewer) return;
  e.preventDefault();
  const k = e.deltaMode === WheelEvent.DOM_DELTA_PIXEL ? 0.0015 : 0.04;
  queueZoom(Math.exp(-e.deltaY * k), [e.clientX, e.clientY]);
}

// Two fingers: a step whenever their distance has changed by more than 4% since the last one.
function wirePinch(c) {
  let last = 0;
  const spread = (t) => Math.hypot(t[0].clientX - t[1].clientX, t[0].clientY - t[1].clientY);
  c.addEventListener('touchstart', (e) => {
    if (e.touches.length === 2) last = spread(e.touches);
  }, { passive: true });
  c.addEventListener('touchmove', (e) => {
    if (e.touches.length !== 2 || !last || !R.viewer) return;
    e.preventDefault();
    const now = spread(e.touches);
    if (Math.abs(now / last - 1) <= 0.04) return;
    const [a, b] = e.touches;
    queueZoom(now / last, [(a.clientX + b.clientX) / 2, (a.clientY + b.clientY) / 2]);
    last = now;
  }, { passive: false });
  c.addEventListener('touchend', (e) => {
    if (e.touches.length < 2) last = 0;
  }, { passive: true });
}

export function initZoom() {
  $('viewerWrap').addEventListener('wheel', onWheel, { passive: false });
  wirePinch(scroller());
}
