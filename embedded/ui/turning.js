// Turning pages one at a time: the turn buttons, keys, wheel and swipes of the single layout. The
// page order decides which side goes forward: the left one when it runs right to left.
import { S, $ } from './core.js';
import { R, isSingle, scroller } from './readerstate.js';
import { jumpToEnd } from './scrolling.js';

const WHEEL_TURN = 100;    // wheel movement (pixels) that turns a page
const WHEEL_IDLE_MS = 300;

export const forward = () => R.viewer?.nextPage();
export const back = () => R.viewer?.previousPage();

// side: "left" or "right".
export function turn(side) {
  if ((side === 'left') === !!S.settings.rtl) forward();
  else back();
}

export function goTo(n) {
  if (!R.viewer || !R.pages) return;
  R.quietAt = performance.now();
  R.viewer.currentPageNumber = Math.min(Math.max(Math.round(n), 1), R.pages);
  scroller().focus({ preventScroll: true });
}

// The turn buttons follow the page order; only the single layout shows them.
export function refreshTurnButtons() {
  const shown = isSingle() && !!R.viewer && R.pages > 0;
  const rtl = !!S.settings.rtl;
  const ahead = $(rtl ? 'flipLeft' : 'flipRight');
  const behind = $(rtl ? 'flipRight' : 'flipLeft');
  ahead.hidden = behind.hidden = !shown;
  ahead.disabled = R.page >= R.pages;
  behind.disabled = R.page <= 1;
}

// The reader's own keys; answers whether the key was used. The continuous layout takes only Home
// and End; other keys scroll as usual.
export function readerKey(e) {
  if (!R.viewer || e.ctrlKey || e.altKey || e.metaKey) return false;
  if (!isSingle()) {
    if (e.key !== 'Home' && e.key !== 'End') return false;
    jumpToEnd(e.key === 'End');
    return true;
  }
  const actions = {
    ArrowLeft: () => turn('left'),
    ArrowRight: () => turn('right'),
    PageDown: forward,
    PageUp: back,
    ' ': e.shiftKey ? back : forward,
    Home: () => goTo(1),
    End: () => goTo(R.pages),
  };
  const act = actions[e.key];
  act?.();
  return !!act;
}

// Wheel movement is taken over when it is mostly horizontal, or when it pushes past the page's
// top or bottom edge; enough of it in one direction turns the page.
const wheel = { sum: 0, horizontal: false, timer: 0 };

function wheelPixels(e, delta) {
  if (e.deltaMode === WheelEvent.DOM_DELTA_LINE) return delta * 40;
  if (e.deltaMode === WheelEvent.DOM_DELTA_PAGE) return delta * scroller().clientHeight;
  return delta;
}

function onWheel(e) {
  if (e.ctrlKey || !isSingle() || !R.viewer) return;
  const c = scroller();
  const horizontal = Math.abs(e.deltaX) > Math.abs(e.deltaY);
  const taken = horizontal ||
    (e.deltaY > 0 && c.scrollTop + c.clientHeight >= c.scrollHeight - 2) ||
    (e.deltaY < 0 && c.scrollTop <= 1);
  clearTimeout(wheel.timer);
  if (!taken) {
    wheel.sum = 0;
    return;
  }
  e.preventDefault();
  if (horizontal !== wheel.horizontal) wheel.sum = 0;
  wheel.horizontal = horizontal;
  wheel.sum += wheelPixels(e, horizontal ? e.deltaX : e.deltaY);
  wheel.timer = setTimeout(() => { wheel.sum = 0; }, WHEEL_IDLE_MS);
  if (Math.abs(wheel.sum) < WHEEL_TURN) return;
  const ahead = wheel.sum > 0;
  wheel.sum = 0;
  if (horizontal) turn(ahead ? 'right' : 'left');
  else if (ahead) forward();
  else back();
}

// A quick one-finger swipe: to the left turns the right side, to the right the left side.
function wireSwipe(c) {
  let start = null;
  c.addEventListener('touchstart', (e) => {
    const t = e.touches[0];
    start = e.touches.length === 1 ? { x: t.clientX, y: t.clientY, at: performance.now() } : null;
  }, { passive: true });
  c.addEventListener('touchend', (e) => {
    if (!start || e.touches.length || !isSingle() || !R.viewer) return;
    const t = e.changedTouches[0];
    const dx = t.clientX - start.x;
    const dy = t.clientY - start.y;
    const quick = performance.now() - start.at < 700;
    start = null;
    if (quick && Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(dy)) turn(dx < 0 ? 'right' : 'left');
  }, { passive: true });
}

export function initTurning() {
  $('viewerWrap').addEventListener('wheel', onWheel, { passive: false });
  wireSwipe(scroller());
  $('flipLeft').addEventListener('click', () => turn('left'));
  $('flipRight').addEventListener('click', () => turn('right'));
}
