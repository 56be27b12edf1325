// The still picture while a window edge is dragged: during the drag the window shows a picture of
// the page taken when the drag began, the bar's ends at the window's edges and the rest of the page
// where it was (the page keeps its size); after the release the page itself at the new size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useDisplay, start, stop, fixtures, geometry, waitFor, waitForWindow, xdotool, pageStep, reports, screenshot,
  screenRow, sleep } from './lib.mjs';

useDisplay();

// The page reports where its bar and first page are, and every size its viewport takes.
const script = `(async () => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  const q = (s) => document.querySelector(s);
  const until = async (check) => { for (;;) { const v = check(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); } };
  await until(() => q('.page[data-page-number="1"] canvas'));
  await new Promise((r) => setTimeout(r, 1000));
  const box = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]; };
  report({ step: 'ready', bar: box(q('#bar')), page: box(q('.page[data-page-number="1"]')), width: innerWidth });
  addEventListener('resize', () => setTimeout(() => report({ step: 'sized', width: innerWidth, page: box(q('.page[data-page-number="1"]')) }), 500));
})().catch((e) => console.log('E2E ' + JSON.stringify({ error: String(e) })));
`;

// The first x from which the row shows the page's white paper.
const paperStart = (row) => row.findIndex((p, i) => row.slice(i, i + 20).every((q) => q === 'ffffff'));
const same = (a, b) => a.length === b.length && a.every((p, i) => p === b[i]);
const channels = (p) => [0, 2, 4].map((i) => parseInt(p.slice(i, i + 2), 16));
const alike = (a, b) => a.length === b.length &&
  a.every((p, i) => channels(p).every((c, k) => Math.abs(c - channels(b[i])[k]) <= 12));

// In a right-to-left page the picture hangs on the right edge: the page moves with the dragged
// edge and the new space on the left repeats the picture's first column.
for (const { language, rtl } of [{ language: 'en', rtl: false }, { language: 'fa', rtl: true }]) {
  test(`dragging the right edge (${language}) shows a still picture with the bar's ends in place, then the page at the new size`,
    { timeout: 180000 }, async () => {
      const run = start([join(fixtures, 'pages-30.pdf')], { settings: { language }, script });
      try {
        await drag(run, rtl);
      } finally {
        await stop(run);
      }
    });
}

async function drag(run, rtl) {
  const ready = await pageStep(run, 'ready');
  const win = await waitForWindow('^pages-30.pdf');
  const g = await geometry(win);
  assert.equal(ready.width, g.w);
  const barY = g.y + Math.round((ready.bar[1] + ready.bar[3]) / 2);
  const pageY = g.y + ready.page[1] + 40;
  // Press on the right border and drag it to the right, as far as the screen (1280 wide) allows.
  const wider = Math.min(200, 1270 - (g.x + g.w));
  assert.ok(wider >= 50, `room to drag: ${wider}`);
  const y = g.y + Math.round(g.h / 2);
  await xdotool('mousemove', g.x + g.w - 2, y);
  // The window as the press finds it, once nothing on it changes any more.
  const rows = async () => [await screenRow(g.x, barY, g.w), await screenRow(g.x, pageY, g.w)];
  const [barBefore, pageBefore] = await waitFor('the window at rest', async () => {
    const first = await rows();
    await sleep(300);
    const second = await rows();
    return same(first[0], second[0]) && same(first[1], second[1]) && second;
  });
  const paperBefore = paperStart(pageBefore);
  assert.ok(paperBefore > 0, 'the paper is on screen');
  await xdotool('mousedown', 1);
  for (let i = 1; i <= 10; i++) {
    await xdotool('mousemove', g.x + g.w - 2 + (wider * i) / 10, y);
    await sleep(50);
  }
  await waitFor('the picture', () => run.trace.includes('still picture shown'));
  await waitFor('the window at the new size', async () => (await geometry(win)).w === g.w + wider);
  await sleep(500);
  await screenshot(`still-during-drag-${rtl ? 'rtl' : 'ltr'}`);
  const barDuring = await screenRow(g.x, barY, g.w + wider);
  const pageDuring = await screenRow(g.x, pageY, g.w + wider);
  // The bar's start stays at the left edge, its end moves with the right edge.
  const end = 150;
  assert.ok(same(barDuring.slice(0, 200), barBefore.slice(0, 200)), 'the bar\'s start in place');
  assert.ok(same(barDuring.slice(g.w + wider - end), barBefore.slice(g.w - end)), 'the bar\'s end at the new edge');
  // The page is not laid out again: the paper where it was in the picture, the new space repeating
  // the picture's edge column. (The pointer at the edge may show the fast-scroll handle, in the
  // picture too, and the window's own border line lies over its edges: strips beside the edges are
  // left out.)
  const strip = 60;
  const shift = rtl ? wider : 0;
  assert.ok(same(pageDuring.slice(shift + strip, shift + g.w - strip), pageBefore.slice(strip, g.w - strip)), 'the page as it was');
  const added = rtl ? pageDuring.slice(1, wider) : pageDuring.slice(g.w, -1);
  const edge = rtl ? pageDuring[wider] : pageDuring[g.w - 1];
  assert.ok(added.every((p) => p === edge), 'the new space filled');
  assert.equal(reports(run).filter((r) => r.step === 'sized').length, 0, 'the page kept its size during the drag');

  await xdotool('mouseup', 1);
  await waitFor('the picture removed', () => run.trace.includes('still picture removed'));
  const sized = await pageStep(run, 'sized');
  assert.equal(sized.width, g.w + wider);
  await sleep(500);
  await screenshot(`still-after-drag-${rtl ? 'rtl' : 'ltr'}`);
  const barAfter = await screenRow(g.x, barY, g.w + wider);
  const pageAfter = await screenRow(g.x, pageY, g.w + wider);
  // (The bar's gradient now spans the wider bar: its colours shift a little.)
  assert.ok(alike(barAfter.slice(g.w + wider - end), barBefore.slice(g.w - end)), 'the page\'s own bar end at the edge');
  // The page itself, laid out at the new size: the paper where the page says it is now, not where
  // the picture had it.
  const paperAfter = paperStart(pageAfter);
  assert.ok(Math.abs(paperAfter - sized.page[0]) <= 2, `paper at ${paperAfter}, page at ${sized.page[0]}`);
  assert.notEqual(paperAfter, paperBefore + shift, 'no picture left');
}
