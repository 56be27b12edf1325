// What follows the reader's scrolling: the page pill, the fast-scroll handle and the bar that slides
// away while reading.
import { S, $ } from './core.js';
import { E } from './edit.js';
import { R, isSingle, scroller } from './readerstate.js';

const FADE_MS = 1500;
let pillTimer = 0;
let handleTimer = 0;
let lastTop = 0;  // scroll position at the previous scroll event

// ---- Page pill ----

export function flashPill() {
  const pill = $('pill');
  if (!S.settings.pageNum || !R.doc) return;
  pill.classList.add('show');
  pill.classList.toggle('clickable', !!S.settings.goTo);
  clearTimeout(pillTimer);
  pillTimer = setTimeout(() => pill.classList.remove('show'), FADE_MS);
}

// ---- Fast-scroll handle ----

export function placeHandle() {
  const handle = $('fast');
  const c = scroller();
  const range = c.scrollHeight - c.clientHeight;
  if (!S.settings.handle || !R.viewer || range < c.clientHeight / 2) {
    handle.hidden = true;
    return;
  }
  handle.hidden = false;
  const room = c.clientHeight - handle.offsetHeight - 12;
  handle.style.top = `${c.offsetTop + 6 + room * (c.scrollTop / range)}px`;
}

function wakeHandle() {
  const handle = $('fast');
  handle.classList.add('show');
  handle.classList.remove('idle');
  clearTimeout(handleTimer);
  handleTimer = setTimeout(() => {
    handle.classList.remove('show');
    handle.classList.add('idle');
  }, FADE_MS);
}

function wireHandle() {
  const handle = $('fast');
  let drag = null;
  handle.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const c = scroller();
    handle.setPointerCapture(e.pointerId);
    handle.classList.add('drag');
    drag = {
      y: e.clientY,
      top: c.scrollTop,
      range: c.scrollHeight - c.clientHeight,
      room: c.clientHeight - handle.offsetHeight - 12,
    };
  });
  handle.addEventListener('pointermove', (e) => {
    if (!drag) return;
    scroller().scrollTop = drag.top + ((e.clientY - drag.y) / drag.room) * drag.range;
  });
  const end = () => {
    if (!drag) return;
    drag = null;
    handle.classList.remove('drag');
    wakeHandle();
  };
  handle.addEventListener('pointerup', end);
  handle.addEventListener('pointercancel', end);
}

// ---- The sliding bar ----

export const barMayHide = () =>
  !!S.settings.autoHide && !isSingle() && !E.on && $('findbar').hidden && !!R.doc;

// The scroller grows under the bar as it slides away; moving the scroll position by the bar's
// height keeps the pages where they are on the screen.
export function showBar(show) {
  if (R.barAway !== show) return;
  if (!show && !barMayHide()) return;
  const c = scroller();
  const height = $('bar').offsetHeight;
  R.barAway = !show;
  document.documentElement.classList.toggle('bar-away', !show);
  $('bar').classList.toggle('away', !show);
  c.scrollTop += show ? height : -height;
  lastTop = c.scrollTop;
  placeHandle();
}

// Home and End of the continuous layout: a jump, not the engine's animated scrolling, which the
// bar's sliding would cut short as it moves the scroll position. Home brings the bar back first, so
// that the first page's top is not left under it.
export function jumpToEnd(end) {
  const c = scroller();
  if (!end) showBar(true);
  R.quietAt = performance.now();
  c.scrollTop = end ? c.scrollHeight : 0;
}

// Back to rest when the document closes; the shell shows the bar again itself.
export function resetScrolling() {
  R.barAway = false;
  document.documentElement.classList.remove('bar-away');
  $('bar').classList.remove('away');
  clearTimeout(pillTimer);
  $('pill').classList.remove('show');
  $('fast').hidden = true;
}

function onScroll() {
  const c = scroller();
  const top = c.scrollTop;
  const d = top - lastTop;
  lastTop = top;
  if (!R.doc) return;
  flashPill();
  placeHandle();
  if (!$('fast').hidden) wakeHandle();
  if (!barMayHide() || performance.now() - R.quietAt < 600) return;
  if (d > 6 && top > 80) showBar(false);
  else if (d < -10) showBar(true);
}

export function initScrolling() {
  const c = scroller();
  c.addEventListener('scroll', onScroll, { passive: true });
  c.addEventListener('click', () => { if (!E.on) showBar(true); });
  document.addEventListener('mousemove', (e) => { if (R.barAway && e.clientY <= 10) showBar(true); });
  wireHandle();
}
