// Printing in the real program. The development build prints into a PDF file through GTK's
// print-to-file printer when DORVO_PRINT_TO names one, and that paper is looked at with pdftoppm:
// an unsaved pen stroke, a highlight and a typed form value at their places, one sheet per page.
// Without the variable GTK's real print dialog opens, and cancelling it leaves the page as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { pageStep, mouseDrag, pdfPixels, useDisplay, start, stop, waitFor, sleep, fixtures, screenshot, waitForWindow, xdotool, reports, tempHome,
  count, shots } from './lib.mjs';

useDisplay();

// Page helpers for the scripts below: report(), until() and q().
const helpers = `
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  const until = async (check) => { for (;;) { const v = await check(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); } };
  const q = (s) => document.querySelector(s);
  let ended = false;
  // The pictures stay a little after printing ended, so they can be counted then: while the dialog
  // is open, window.print() holds the page, and a page that waited for them could miss them.
  window.dorvo.on('print:ended', (v) => {
    ended = true;
    report({ step: 'ended', v, sheets: q('#printContainer').children.length });
  });
  // Once printing ended (or an alert shows), and a while longer for the clean-up.
  const settled = async () => {
    await until(() => ended || q('.modal'));
    await new Promise((r) => setTimeout(r, 1500));
    report({ step: 'settled', sheets: q('#printContainer').children.length, busy: !!q('.busy'),
      alert: q('.modal .d-msg')?.textContent ?? null });
  };`;

// Draws with the mouse as the edit test does: the script reports window points of user-space points.
const editScript = `(async () => {
  ${helpers}
  const { E } = await import(new URL('/ui/edit.js', location.href).href);
  const { R } = await import(new URL('/ui/readerstate.js', location.href).href);
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const point = (x, y) => {
    const view = R.viewer.getPageView(0);
    const box = view.div.getBoundingClientRect();
    const [vx, vy] = view.viewport.convertToViewportPoint(x, y);
    return [Math.round(box.left + vx), Math.round(box.top + vy)];
  };
  await until(() => q('.page[data-page-number="1"] .annotationLayer select'));
  q('#barEnd .ib[aria-label="Edit"]').click();
  await until(() => !q('#ebar').hidden);
  R.viewer.currentScaleValue = 'page-fit';
  await until(() => q('.page[data-page-number="1"] .k-edits') && q('.page[data-page-number="1"] canvas'));
  await frame();
  q('.e-tool[data-tool="pen"]').click();
  report({ step: 'pen', from: point(60, 165), to: point(340, 165) });
  await until(() => E.items.length === 1);
  q('.e-tool[data-tool="highlight"]').click();
  report({ step: 'mark', from: point(25, 126), to: point(260, 126) });
  await until(() => E.items.length === 2);
  q('.e-tool[data-tool="form"]').click();
  const field = await until(() => q('.annotationLayer [data-element-id="9R"]'));
  field.value = 'John Smith';
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await until(() => E.formsDirty);
  q('#viewerContainer').focus();
  report({ step: 'ready', items: E.items.map((it) => ({ kind: it.kind, pts: it.pts.length })) });
  await until(() => q('.busy'));
  report({ step: 'preparing' });
  await until(() => !q('.busy'));
  await settled();
})().catch((e) => console.log('E2E ' + JSON.stringify({ error: String(e) })));
`;

// Waits for page 1 and tells; after the test's Ctrl+P, how the page looks once things settle.
const plainScript = `(async () => {
  ${helpers}
  await until(() => q('.page[data-page-number="1"] canvas'));
  q('#viewerContainer').focus();
  report({ step: 'ready' });
  await until(() => q('.busy') || q('.modal'));
  if (q('.busy')) report({ step: 'preparing' });
  await settled();
})().catch((e) => console.log('E2E ' + JSON.stringify({ error: String(e) })));
`;

const dark = ([r, g, b]) => r + g + b < 250;
const yellow = ([r, g, b]) => r > 200 && g > 200 && b < 170;
const pages = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file]).toString())[1]);

// The box around every dark pixel: [left, top, right, bottom].
function darkBox(pic) {
  let box = [pic.w, pic.h, -1, -1];
  for (let y = 0; y < pic.h; y++) {
    for (let x = 0; x < pic.w; x++) {
      if (!dark(pic.at(x, y))) continue;
      box = [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)];
    }
  }
  return box;
}

test('unsaved strokes, a highlight and a typed value are printed in place; Ctrl+P twice prints once', { timeout: 300000 }, async () => {
  const home = tempHome();
  const out = join(home, 'printed.pdf');
  const run = start([join(fixtures, 'form.pdf')], { home, settings: { language: 'en', edit: true }, script: editScript,
    env: { DORVO_PRINT_TO: out } });
  let ended;
  let settled;
  try {
    const win = await waitForWindow('^form.pdf - Dorvo$');
    const pen = await pageStep(run, 'pen');
    await mouseDrag(win, pen.from, pen.to);
    const mark = await pageStep(run, 'mark');
    await mouseDrag(win, mark.from, mark.to);
    await pageStep(run, 'ready');
    await screenshot('print-before');
    await xdotool('key', 'ctrl+p', 'ctrl+p');
    await pageStep(run, 'preparing');
    await xdotool('key', 'ctrl+p');
    ended = await pageStep(run, 'ended');
    settled = await pageStep(run, 'settled');
    await sleep(1000);
  } finally {
    await stop(run);
  }
  assert.equal(ended.v, 'printed');
  assert.deepEqual(settled, { step: 'settled', sheets: 0, busy: false, alert: null });
  assert.equal(count(run.trace, 'print: to '), 1, 'one print for three presses');
  assert.equal(reports(run).filter((r) => r.step === 'ended').length, 1);
  assert.ok(existsSync(out));
  copyFileSync(out, join(shots, 'printed.pdf'));
  assert.equal(pages(out), 2, 'one sheet per page');

  // The sheet holds the page scaled to fit: its dark box (labels, field borders, the line of text)
  // against the same box of the file's own page gives the scale and the place of the picture.
  const sheet = pdfPixels(out, 1);
  const page = pdfPixels(join(fixtures, 'form.pdf'), 1);
  const [sl, st, sr] = darkBox(sheet);
  const [pl, pt, pr] = darkBox(page);
  const scale = (sr - sl) / (pr - pl);
  assert.ok(scale > 0.5 && scale < 2, `scale ${scale}`);
  // A point in user space (y upwards from the bottom of the 500 pt page) on the sheet.
  const at = (x, y) => sheet.at(Math.round(sl + (x - pl) * scale), Math.round(st + (500 - y - pt) * scale));
  const along = (x0, x1, y, test) => Array.from({ length: x1 - x0 }, (_, i) => test(at(x0 + i, y))).filter(Boolean).length;
  assert.ok(along(80, 320, 165, dark) > 200, 'the pen stroke');
  assert.ok(!dark(page.at(200, 500 - 165)), 'no stroke in the file itself');
  assert.ok(yellow(at(245, 126)), `the highlight beyond the text: ${at(245, 126)}`);
  assert.ok(along(40, 200, 124, dark) > 10, 'the text shows through the highlight');
  let value = 0;
  for (let y = 434; y <= 454; y++) value += along(126, 354, y, dark);
  assert.ok(value > 40, `the typed value in its field (${value} dark pixels)`);
  // The turned page prints as shown, its line of text running downwards.
  const turned = darkBox(pdfPixels(out, 2));
  assert.ok(turned[3] - turned[1] > 4 * (turned[2] - turned[0]), `page 2 as shown: ${turned}`);
});

test('a file whose maker forbids printing says so and prints nothing', { timeout: 120000 }, async () => {
  const home = tempHome();
  const out = join(home, 'printed.pdf');
  const run = start([join(fixtures, 'no-print.pdf')], { home, settings: { language: 'en', print: true },
    script: plainScript, env: { DORVO_PRINT_TO: out } });
  let settled;
  try {
    await pageStep(run, 'ready');
    await xdotool('key', 'ctrl+p');
    settled = await pageStep(run, 'settled');
  } finally {
    await stop(run);
  }
  assert.deepEqual(settled, { step: 'settled', sheets: 0, busy: false,
    alert: 'The maker of this file does not allow printing it.' });
  assert.equal(count(run.trace, 'print: to '), 0);
  assert.ok(!existsSync(out));
});

// Preparing 30 pages at 150 dpi takes seconds on an idle machine and minutes on a loaded one.
test('cancelling GTK\'s print dialog leaves the page as it was', { timeout: 480000 }, async () => {
  const run = start([join(fixtures, 'pages-30.pdf')], { settings: { language: 'en' }, script: plainScript });
  let ended;
  let settled;
  try {
    await pageStep(run, 'ready');
    await xdotool('key', 'ctrl+p');
    await pageStep(run, 'preparing');
    await waitForWindow('^Print$', 300000);
    await sleep(1000);
    await screenshot('print-dialog');
    await xdotool('key', 'Escape');
    ended = await pageStep(run, 'ended');
    settled = await pageStep(run, 'settled');
  } finally {
    await stop(run);
  }
  assert.deepEqual(ended, { step: 'ended', v: 'cancelled', sheets: 30 });
  assert.deepEqual(settled, { step: 'settled', sheets: 0, busy: false, alert: null });
});
