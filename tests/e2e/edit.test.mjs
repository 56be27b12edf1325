// Editing and saving in the real program: on the form fixture a pen stroke and a highlight drawn
// with the mouse, a Persian text placed on the page turned by 90°, English and Persian values typed
// into the form, Ctrl+S and a new name in GTK's save dialog. The new file is then checked with
// tools that did not write it: qpdf (structure, field values) and pdftoppm (what it shows).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pageStep, mouseDrag, pdfPixels, useDisplay, start, stop, waitFor, sleep, fixtures, screenshot, waitForWindow, windows, xdotool, reports,
  tempHome, shots } from './lib.mjs';

useDisplay();

const saveTitle = 'Save the changes as a new file';
const persianText = 'سلام دنیا';
const persianValue = 'یادداشت فارسی';

// Runs in the page. Each step reports what the test needs next and then waits for the page to
// show that the test's input arrived. Points are given in user space and reported as window points.
const script = `(async () => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  const until = async (check) => { for (;;) { const v = await check(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); } };
  const q = (s) => document.querySelector(s);
  const { E } = await import(new URL('/ui/edit.js', location.href).href);
  const { R } = await import(new URL('/ui/readerstate.js', location.href).href);
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const point = (n, x, y) => {
    const view = R.viewer.getPageView(n - 1);
    const box = view.div.getBoundingClientRect();
    const [vx, vy] = view.viewport.convertToViewportPoint(x, y);
    return [Math.round(box.left + vx), Math.round(box.top + vy)];
  };
  const drawn = (n) => until(() => q('.page[data-page-number="' + n + '"] .k-edits') && q('.page[data-page-number="' + n + '"] canvas'));
  const setField = (id, value, type = 'input') => {
    const field = q('.annotationLayer [data-element-id="' + id + '"]');
    field.value = value;
    field.dispatchEvent(new Event(type, { bubbles: true }));
  };

  await until(() => q('.page[data-page-number="1"] .annotationLayer select'));
  q('#barEnd .ib[aria-label="Edit"]').click();
  await until(() => !q('#ebar').hidden);
  R.viewer.currentScaleValue = 'page-fit';
  await drawn(1);
  await frame();
  q('.e-tool[data-tool="pen"]').click();
  report({ step: 'pen', from: point(1, 60, 165), to: point(1, 340, 165) });
  await until(() => E.items.length === 1);

  q('.e-tool[data-tool="highlight"]').click();
  report({ step: 'mark', from: point(1, 25, 126), to: point(1, 260, 126) });
  await until(() => E.items.length === 2);

  q('.e-tool[data-tool="text"]').click();
  R.viewer.currentPageNumber = 2;
  await drawn(2);
  await frame();
  report({ step: 'text', at: point(2, 200, 250) });
  await until(() => q('.modal .t-field'));
  const field = q('.modal .t-field');
  field.value = ${JSON.stringify(persianText)};
  field.dispatchEvent(new Event('input', { bubbles: true }));
  q('.modal .d-btn:last-child').click();
  const image = await until(() => q('.page[data-page-number="2"] .k-edits image'));
  const page2 = q('.page[data-page-number="2"]').getBoundingClientRect();
  const pic = image.getBoundingClientRect();
  const text = [(pic.left - page2.left) / page2.width, (pic.top - page2.top) / page2.height,
    (pic.right - page2.left) / page2.width, (pic.bottom - page2.top) / page2.height];

  q('.e-tool[data-tool="form"]').click();
  R.viewer.currentPageNumber = 1;
  await until(() => q('.annotationLayer [data-element-id="9R"]'));
  setField('9R', 'John Smith');
  setField('12R', ${JSON.stringify(persianValue)});
  q('.annotationLayer [data-element-id="15R"]').click();
  q('.annotationLayer [data-element-id="26R"]').click();
  setField('32R', 'Shiraz');
  await until(() => E.formsDirty);
  report({ step: 'save', text });

  await until(() => q('.modal input[type=checkbox]'));
  q('.modal input[type=checkbox]').click();
  q('.modal .d-btn:last-child').click();
  await until(() => R.doc?.name === 'saved.pdf' && R.pdf && q('.page[data-page-number="1"] canvas'));
  report({ step: 'done', editing: E.on, items: E.items.length, undo: E.undo.length, formsDirty: E.formsDirty,
    title: q('#barTitle').textContent });
})().catch((e) => console.log('E2E ' + JSON.stringify({ error: String(e) })));
`;

const sha = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

const dark = ([r, g, b]) => r + g + b < 200;
const yellow = ([r, g, b]) => r > 200 && g > 200 && b < 170;

function fields(file) {
  const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', file]).toString());
  return Object.fromEntries(json.acroform.fields.map((f) => [f.fullname + (f.isradiobutton ? ':' + f.annotation.object : ''), f.value]));
}

test('strokes, a highlight, a Persian text and typed values are saved into a new file', { timeout: 300000 }, async () => {
  const home = tempHome();
  const doc = join(home, 'form.pdf');
  const saved = join(home, 'saved.pdf');
  copyFileSync(join(fixtures, 'form.pdf'), doc);
  const before = sha(doc);
  const run = start([doc], { home, settings: { language: 'en', edit: true }, script });
  let done, textBox;
  try {
    const win = await waitForWindow('^form.pdf - Dorvo$');
    const pen = await pageStep(run, 'pen');
    await mouseDrag(win, pen.from, pen.to);
    const mark = await pageStep(run, 'mark');
    await mouseDrag(win, mark.from, mark.to);
    const text = await pageStep(run, 'text');
    await mouseDrag(win, text.at, text.at);
    ({ text: textBox } = await pageStep(run, 'save'));
    await screenshot('edit-before-save');
    await xdotool('key', 'ctrl+s');
    await waitForWindow(saveTitle);
    await sleep(700);
    await xdotool('key', 'ctrl+a');
    await xdotool('type', '--delay', 15, saved);
    await sleep(300);
    await xdotool('key', 'Return');
    done = await pageStep(run, 'done');
    await waitForWindow('^saved.pdf - Dorvo$');
    await screenshot('edit-after-save');
  } finally {
    await stop(run);
  }
  assert.deepEqual(done, { step: 'done', editing: false, items: 0, undo: 0, formsDirty: false, title: 'saved.pdf' });
  assert.equal(sha(doc), before, 'the opened file is unchanged');
  assert.ok(existsSync(saved));
  assert.ok(!existsSync(saved + '.dorvo-part'));
  execFileSync('qpdf', ['--check', saved]);
  // Saved as an update: the opened file's bytes first, then only what changed.
  const [opened, copy] = [readFileSync(doc), readFileSync(saved)];
  assert.ok(copy.length > opened.length && copy.subarray(0, opened.length).equals(opened));
  copyFileSync(saved, join(shots, 'saved.pdf'));

  const values = fields(saved);
  assert.equal(values.name, 'u:John Smith');
  assert.equal(values.notes, 'u:' + persianValue);
  assert.equal(values.agree, '/Yes');
  assert.equal(values.city, 'u:Shiraz');
  // pdf-lib names a radio group's options by their place in /Opt: "/1" is "blue".
  assert.equal(values['colour:26 0 R'], '/1', JSON.stringify(values));

  // Page 1 at 72 dpi: one pixel per point, y downwards from the top (500 pt high).
  const one = pdfPixels(saved, 1);
  const was = pdfPixels(doc, 1);
  const row = (y) => 500 - y;
  const across = (x0, x1, y, test) => Array.from({ length: x1 - x0 }, (_, i) => test(one.at(x0 + i, row(y)))).filter(Boolean).length;
  assert.ok(across(80, 320, 165, dark) > 200, 'the pen stroke');
  assert.ok(!dark(was.at(200, row(165))), 'nothing there before');
  assert.ok(yellow(one.at(245, row(126))), `the highlight beyond the text: ${one.at(245, row(126))}`);
  assert.ok(!yellow(was.at(245, row(126))));
  const textThrough = Array.from({ length: 160 }, (_, i) => one.at(40 + i, row(124))).filter(dark).length;
  assert.ok(textThrough > 10, 'the text shows through the highlight');

  // Page 2 is shown turned, so its picture is 500 wide and 400 high like the page on screen.
  const two = pdfPixels(saved, 2);
  const old = pdfPixels(doc, 2);
  assert.deepEqual([two.w, two.h], [500, 400]);
  const [fx0, fy0, fx1, fy1] = textBox;
  let ink = 0, inkBefore = 0;
  for (let y = Math.floor(fy0 * two.h); y < Math.ceil(fy1 * two.h); y++) {
    for (let x = Math.floor(fx0 * two.w); x < Math.ceil(fx1 * two.w); x++) {
      if (dark(two.at(x, y))) ink++;
      if (dark(old.at(x, y))) inkBefore++;
    }
  }
  assert.ok(ink > 30 && inkBefore === 0, `the Persian text where it was on screen (${ink} dark pixels)`);
  // Outside the text's box the page is as before.
  let outside = 0;
  for (let y = 0; y < two.h; y += 4) {
    for (let x = 0; x < two.w; x += 4) {
      const inBox = x >= fx0 * two.w - 2 && x <= fx1 * two.w + 2 && y >= fy0 * two.h - 2 && y <= fy1 * two.h + 2;
      if (!inBox && dark(two.at(x, y)) !== dark(old.at(x, y))) outside++;
    }
  }
  assert.equal(outside, 0);
});

// Saving that cannot succeed: the opened file chosen in the dialog, an expired save token, a
// folder that cannot be written. Each is told, writes nothing and keeps the edits. For the last two
// the script sends the page's upload elsewhere: to a token the host never gave, and to one the
// development build's "dev:allowSave" gave for a path in a missing folder.
const failures = (unwritable) => `(async () => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  const until = async (check) => { for (;;) { const v = await check(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); } };
  const q = (s) => document.querySelector(s);
  const { E } = await import(new URL('/ui/edit.js', location.href).href);
  await until(() => q('.page[data-page-number="1"] canvas'));
  q('#barEnd .ib[aria-label="Edit"]').click();
  await until(() => q('.page[data-page-number="1"] .k-edits'));
  q('.e-tool[data-tool="pen"]').click();
  const box = q('.page[data-page-number="1"]').getBoundingClientRect();
  report({ step: 'pen', at: [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 3)] });
  await until(() => E.items.length === 1);
  const send = window.fetch;
  let redirect = null;
  // Only the save token is replaced; an update keeps the document it follows.
  const swap = async (url) => ['', 'save', await redirect(), ...String(url).split('/').slice(3)].join('/');
  window.fetch = async (url, init) => send(redirect && String(url).startsWith('/save/') ? await swap(url) : url, init);
  const toastAfter = async (to) => {
    redirect = to;
    q('.toast')?.remove();
    q('#barEnd .ib.save').click();
    await until(() => q('.modal .d-btn'));
    q('.modal .d-btn:last-child').click();
    const toast = await until(() => q('.toast'));
    return { toast: toast.textContent, items: E.items.length, editing: E.on, busy: !!q('.busy') };
  };
  report({ step: 'same', ...(await toastAfter(null)) });
  report({ step: 'expired', ...(await toastAfter(async () => 'no-such-token')) });
  report({ step: 'write', ...(await toastAfter(() => window.dorvo.invoke('dev:allowSave', ${JSON.stringify(unwritable)}))) });
})().catch((e) => console.log('E2E ' + JSON.stringify({ error: String(e) })));
`;

// Types a path into GTK's save dialog; answers the windows shown before Return.
async function chooseInDialog(path) {
  await waitForWindow(saveTitle);
  await sleep(700);
  await xdotool('key', 'ctrl+a');
  await xdotool('type', '--delay', 15, path);
  await sleep(300);
  const shown = await windows();
  await xdotool('key', 'Return');
  return shown;
}

test('a save that cannot succeed is told, writes nothing and keeps the edits', { timeout: 300000 }, async () => {
  const home = tempHome();
  const doc = join(home, 'form.pdf');
  const unwritable = join(home, 'no such folder', 'x.pdf');
  const other = join(home, 'other.pdf');
  copyFileSync(join(fixtures, 'form.pdf'), doc);
  const before = sha(doc);
  const run = start([doc], { home, settings: { language: 'en', edit: true }, script: failures(unwritable) });
  const results = {};
  try {
    const win = await waitForWindow('^form.pdf - Dorvo$');
    const pen = await pageStep(run, 'pen');
    await mouseDrag(win, pen.at, pen.at);
    // The opened file itself, after GTK's question whether to replace it.
    const shown = await chooseInDialog(doc);
    // The question whether to replace the file is a window of its own, without a title.
    await waitFor('the replace question', async () => (await windows()).some((id) => !shown.includes(id)));
    await sleep(700);
    await xdotool('key', 'alt+r');
    results.same = await pageStep(run, 'same');
    await chooseInDialog(other);
    results.expired = await pageStep(run, 'expired');
    await chooseInDialog(other);
    results.write = await pageStep(run, 'write');
  } finally {
    await stop(run);
  }
  const kept = { items: 1, editing: true, busy: false };
  assert.deepEqual(results.same, { step: 'same', toast: 'The original file is never changed. Choose another name or place to save.', ...kept });
  assert.deepEqual(results.expired, { step: 'expired', toast: 'Could not save. Please try again.', ...kept });
  assert.deepEqual(results.write, { step: 'write', toast: 'Could not save. Please try again.', ...kept });
  assert.equal(sha(doc), before, 'the opened file is unchanged');
  assert.ok(!existsSync(doc + '.dorvo-part'));
  assert.ok(!existsSync(join(home, 'no such folder')));
  assert.ok(!existsSync(other), 'nothing reached the chosen file');
  assert.match(readFileSync(join(run.data, 'error.log'), 'utf8'), /save: .*no such folder/);
});
