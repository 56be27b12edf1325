// Saving edits into a new PDF, with a stand-in host: the save dialog (the flatten box only with
// typed form values), the suggested name, the upload of the built copy to "/save/<token>" and what
// it holds (strokes, highlights, texts, form values), the host's answers and their toasts, and the
// new file opened in the same window with no edits pending.
import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, mkdtemp, rm } from 'node:fs/promises';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PDFDocument, PDFName, PDFDict, PDFRawStream, PDFTextField, decodePDFRawStream } from 'pdf-lib';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';
import { startEditing, at } from './lib/editing.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));

let browser, server, original;
let uploads = [];          // bodies POSTed to /save/s1 (an update joined to the opened file's bytes, as the host does)
let uploadAnswer = null;   // what /save/s1 answers; null: success
let changedOnDisk = false; // updates answer "changed", as the host does for a file changed since opening
const opened = {};         // document token -> the bytes the page was given

async function receive(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const doc = req.url.split('/')[3];
  if (doc && changedOnDisk) {
    uploads.push({ update: true, refused: true });
    return { body: JSON.stringify({ error: 'changed' }), type: 'application/json' };
  }
  const sent = Buffer.concat(chunks);
  const body = doc ? Buffer.concat([opened[doc], sent]) : sent;
  uploads.push({ method: req.method, type: req.headers['content-type'], body, update: !!doc, sent: sent.length });
  const answer = uploadAnswer ?? { ok: true, path: target.path, name: target.name };
  return { body: JSON.stringify(answer), type: 'application/json' };
}

// The uploaded copy, after qpdf found its structure sound (pdf-lib reads a file front to back and
// would not notice a broken cross-reference section).
async function savedCopy(upload = uploads.at(-1)) {
  const dir = await mkdtemp(join(tmpdir(), 'dorvo-save-'));
  try {
    await writeFile(join(dir, 'saved.pdf'), upload.body);
    const { stdout, stderr } = await promisify(execFile)('qpdf', ['--check', join(dir, 'saved.pdf')]);
    assert.doesNotMatch(stdout + stderr, /WARNING/);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
  return PDFDocument.load(upload.body, { updateMetadata: false });
}

before(async () => {
  original = await readFile(fixture('form.pdf'));
  // The same form whose name field takes at most 3 characters: a longer value cannot be written.
  const narrow = await PDFDocument.load(original, { updateMetadata: false });
  narrow.getForm().getTextField('name').setMaxLength(3);
  // A file whose end points at nothing: readers rebuild its cross-references, so no update can
  // build on them.
  const text = original.toString('latin1');
  const at = text.lastIndexOf('startxref');
  const broken = Buffer.from(text.slice(0, at) + text.slice(at).replace(/\d+/, '17'), 'latin1');
  Object.assign(opened, { t1: original, t3: Buffer.from(await narrow.save()), t4: await readFile(fixture('pages-30.pdf')), t5: broken });
  const files = { '/doc/t1': fixture('form.pdf'), '/doc/t4': fixture('pages-30.pdf') };
  const routes = { '/save/s1': receive, '/doc/t3': { body: opened.t3, type: 'application/pdf' }, '/doc/t5': { body: broken, type: 'application/pdf' } };
  for (const token of Object.keys(opened)) routes[`/save/s1/${token}`] = receive;
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files, routes })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});
beforeEach(() => {
  uploads = [];
  uploadAnswer = null;
  changedOnDisk = false;
});

const settings = {
  language: 'en', night: 'off', darkPages: false, layout: 'continuous', rtl: false, resume: true,
  keepOn: true, pageNum: true, handle: true, autoHide: true, recents: true, goTo: true, bookmarks: true,
  showFolder: true, search: true, print: false, select: true, links: true, newWindow: true,
  openWith: true, edit: true, highlight: true, pen: true, text: true, forms: true, undoSteps: 50,
};
const doc = { token: 't1', path: '/home/u/Form.PDF', name: 'Form.PDF', size: 10, id: 'a'.repeat(40), state: { page: 0 }, folder: '/home/u' };
const target = { token: 's1', path: '/home/u/Form (edited).pdf', name: 'Form (edited).pdf' };

function host(answers = {}) {
  return {
    'app:state': { value: { version: '1.0.12-dev', settings: { ...settings }, dataDir: 'D', portable: false, dev: true, initial: doc.path, views: 1 } },
    'recents:list': { value: [] },
    'app:fonts': { value: ['DejaVu Sans'] },
    'doc:open': { value: doc },
    'doc:saveAs': { value: target },
    ...answers,
  };
}

async function withDoc(answers, fn, ignore = null, { form = true } = {}) {
  const { page, errors, close } = await openPage(browser, server.origin, { host: host(answers) });
  try {
    await page.waitForSelector('.page[data-page-number="1"] canvas');
    if (form) await page.waitForSelector('.page[data-page-number="1"] .annotationLayer select');
    await fn(page);
    assert.deepEqual(errors.filter((e) => !ignore?.test(e)), []);
  } finally {
    await close();
  }
}

const state = (page) => page.evaluate(async () => {
  const { E } = await import('/ui/edit.js');
  return { on: E.on, items: E.items.length, undo: E.undo.length, formsDirty: E.formsDirty };
});
const asked = (page, channel) => page.evaluate((c) => window.sent.filter((m) => m.c === c).map((m) => m.a), channel);

async function drag(page, points) {
  await page.mouse.move(...points[0]);
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(...p, { steps: 5 });
  await page.mouse.up();
}

async function drawStroke(page) {
  await startEditing(page, 'pen');
  await drag(page, [await at(page, 0.2, 0.5), await at(page, 0.5, 0.55), await at(page, 0.7, 0.5)]);
}

const field = (id) => `.annotationLayer [data-element-id="${id}"]`;

// Types into every kind of field: English and Persian texts, the check box, a radio, the drop-down.
async function fillForm(page) {
  await page.fill(field('9R'), 'John Smith');
  await page.fill(field('12R'), 'سلام دنیا');
  await page.check(field('15R'));
  await page.check(field('26R'));
  await page.selectOption(field('32R'), 'Shiraz');
}

async function saveDialog(page) {
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.modal .d-title');
  return {
    title: await page.textContent('.modal .d-title'),
    box: await page.locator('.modal input[type=checkbox]').count(),
  };
}

async function saved(page) {
  await page.waitForSelector('.toast');
  return page.textContent('.toast');
}

// The content of a page: its streams decoded and joined.
function pageContent(pdf, n) {
  const contents = pdf.getPage(n).node.Contents();
  const refs = contents instanceof PDFDict || contents instanceof PDFRawStream || !contents.asArray ? [contents] : contents.asArray();
  return refs.map((r) => {
    const stream = pdf.context.lookup(r);
    const bytes = stream instanceof PDFRawStream ? decodePDFRawStream(stream).decode() : stream.getContents();
    return Buffer.from(bytes).toString('latin1');
  }).join('\n');
}

describe('the save flow', () => {
  test('with nothing changed, saving only says so', () => withDoc({}, async (page) => {
    await startEditing(page, 'pen');
    await page.keyboard.press('Control+s');
    assert.equal(await saved(page), 'You have not changed anything yet.');
    assert.deepEqual(await asked(page, 'doc:saveAs'), []);
  }));

  test('drawn items only: no flatten box; the copy is uploaded and opened, the original left alone', () => withDoc({}, async (page) => {
    await drawStroke(page);
    await page.click('.e-tool[data-tool="highlight"]');
    await drag(page, [await at(page, 0.1, 0.3), await at(page, 0.6, 0.3)]);
    assert.deepEqual(await saveDialog(page), { title: 'Save as a new file', box: 0 });
    await page.click('.modal .d-btn:last-child');
    assert.equal(await saved(page), 'Saved');
    await page.waitForFunction(() => window.sent.filter((m) => m.c === 'doc:open').length === 2);

    assert.deepEqual(await asked(page, 'doc:saveAs'), [['Form (edited).pdf']]);
    assert.deepEqual(await asked(page, 'doc:open'), [[doc.path], [target.path]]);
    assert.equal(uploads.length, 1);
    assert.deepEqual([uploads[0].method, uploads[0].type], ['POST', 'application/pdf']);
    assert.deepEqual(await state(page), { on: false, items: 0, undo: 0, formsDirty: false });
    assert.ok(original.equals(await readFile(fixture('form.pdf'))));

    const pdf = await savedCopy();
    const content = pageContent(pdf, 0);
    assert.match(content, /\nS\n/, 'a stroked path');
    assert.match(content, /1 J/, 'round caps');
    const states = pdf.getPage(0).node.Resources().lookup(PDFName.of('ExtGState'), PDFDict);
    const modes = states.values().map((s) => String(pdf.context.lookup(s).get(PDFName.of('BM'))));
    assert.ok(modes.includes('/Multiply'), modes.join());
    const source = await PDFDocument.load(original, { updateMetadata: false });
    assert.equal(pdf.getProducer(), source.getProducer());
    assert.equal(pdf.getForm().getFields().length, 5, 'the form stays without typed values');
  }));

  test('typed form values: the flatten box is offered and ticked; unticked, the fields keep the typed values', () =>
    withDoc({}, async (page) => {
      await fillForm(page);
      assert.equal((await state(page)).formsDirty, true, 'typing while reading counts as a change');
      await startEditing(page, 'form');
      const dialogShown = await saveDialog(page);
      assert.deepEqual(dialogShown, { title: 'Save as a new file', box: 1 });
      assert.ok(await page.isChecked('.modal input[type=checkbox]'));
      await page.uncheck('.modal input[type=checkbox]');
      await page.click('.modal .d-btn:last-child');
      assert.equal(await saved(page), 'Saved');

      const pdf = await savedCopy();
      const form = pdf.getForm();
      assert.equal(form.getTextField('name').getText(), 'John Smith');
      assert.equal(form.getTextField('notes').getText(), 'سلام دنیا');
      assert.ok(form.getCheckBox('agree').isChecked());
      assert.equal(form.getRadioGroup('colour').getSelected(), 'blue');
      assert.deepEqual(form.getDropdown('city').getSelected(), ['Shiraz']);
      // The Persian value is shown by a picture; the English one by Helvetica text.
      const appearance = (name) => {
        const widget = form.getTextField(name).acroField.getWidgets()[0];
        return pdf.context.lookup(widget.getAppearances().normal);
      };
      const persian = appearance('notes');
      const images = persian.dict.lookup(PDFName.of('Resources'), PDFDict).lookup(PDFName.of('XObject'), PDFDict);
      assert.deepEqual(images.keys().map(String), ['/Im0']);
      assert.match(Buffer.from(decodePDFRawStream(appearance('name')).decode()).toString('latin1'), /<4A6F686E20536D697468> Tj/);
    }));

  test('typed form values with the box ticked: the form is flattened', () => withDoc({}, async (page) => {
    await fillForm(page);
    await startEditing(page, 'form');
    await saveDialog(page);
    await page.click('.modal .d-btn:last-child');
    assert.equal(await saved(page), 'Saved');
    const pdf = await savedCopy();
    assert.equal(pdf.getForm().getFields().length, 0);
    assert.match(pageContent(pdf, 0), /FlatWidget/);
  }));

  test('a text on the page turned by 90° is drawn turned with the page', () => withDoc({}, async (page) => {
    await startEditing(page, 'text');
    await page.locator('.page[data-page-number="2"]').scrollIntoViewIfNeeded();
    await page.waitForSelector('.page[data-page-number="2"] .k-edits');
    await drag(page, [await at(page, 0.3, 0.3, 2)]);
    await page.fill('.modal .t-field', 'Turned');
    await page.click('.modal .d-btn:last-child');
    await page.waitForSelector('.page[data-page-number="2"] .k-edits image');
    await saveDialog(page);
    await page.click('.modal .d-btn:last-child');
    assert.equal(await saved(page), 'Saved');
    const pdf = await savedCopy();
    // drawImage: translate, rotate, scale, draw; the rotation is a quarter turn.
    const content = pageContent(pdf, 1);
    const [, cos, sin] = /\n(\S+) (\S+) \S+ \S+ 0 0 cm\n\S+ 0 0 \S+ 0 0 cm\n1 0 0 1 0 0 cm\n\/Image\S* Do/.exec(content) || [];
    assert.ok(Math.abs(Number(cos)) < 1e-6 && Number(sin) === 1, content);
  }));
});

describe('the copy as an update that follows the opened file', () => {
  const withFile = (token, fn) => withDoc({ 'doc:open': { value: { ...doc, token } } }, fn, null, { form: token !== 't4' });
  const strokeAndSave = async (page) => {
    await drawStroke(page);
    await saveDialog(page);
    await page.click('.modal .d-btn:last-child');
    assert.equal(await saved(page), 'Saved');
  };
  const strokes = (pdf) => (pageContent(pdf, 0).match(/\nS\n/g) || []).length;

  for (const c of [
    { token: 't1', kind: 'a cross-reference table', pages: 2 },
    { token: 't4', kind: 'a cross-reference stream', pages: 30 },
  ]) {
    test(`a file with ${c.kind}: only the changed objects travel, and the joined file is sound`, () => withFile(c.token, async (page) => {
      await strokeAndSave(page);
      assert.equal(uploads.length, 1);
      assert.ok(uploads[0].update);
      assert.ok(uploads[0].sent < opened[c.token].length / 3, `${uploads[0].sent} of ${opened[c.token].length} bytes sent`);
      const pdf = await savedCopy();
      assert.equal(pdf.getPageCount(), c.pages);
      assert.equal(strokes(pdf), strokes(await PDFDocument.load(opened[c.token])) + 1);
    }));
  }

  test('a file changed on disk since it was opened: the whole copy goes instead', () => withFile('t1', async (page) => {
    changedOnDisk = true;
    await strokeAndSave(page);
    assert.deepEqual(uploads.map((u) => [u.update, !!u.refused]), [[true, true], [false, false]]);
    assert.equal(uploads[1].body.subarray(0, 5).toString(), '%PDF-');
    assert.equal(strokes(await savedCopy()), 1);
  }));

  test('a file whose end points at nothing gets a whole copy', () => withFile('t5', async (page) => {
    await strokeAndSave(page);
    assert.deepEqual(uploads.map((u) => u.update), [false]);
    assert.equal(strokes(await savedCopy()), 1);
  }));
});

describe('failures', () => {
  const cases = [
    { why: '"doc:saveAs" answers "same"', answers: { 'doc:saveAs': { error: 'same' } }, toast: 'The original file is never changed. Choose another name or place to save.', uploads: 0 },
    { why: '"doc:saveAs" fails otherwise', answers: { 'doc:saveAs': { error: 'gone' } }, toast: 'Could not save. Please try again.', uploads: 0 },
    { why: 'the upload answers "expired"', upload: { error: 'expired' }, toast: 'Could not save. Please try again.', uploads: 1 },
    { why: 'the upload answers "same"', upload: { error: 'same' }, toast: 'The original file is never changed. Choose another name or place to save.', uploads: 1 },
    { why: 'the upload answers "write"', upload: { error: 'write' }, toast: 'Could not save. Please try again.', uploads: 1 },
    { why: 'the upload request fails', answers: { 'doc:saveAs': { value: { ...target, token: 'nothing-here' } } }, toast: 'Could not save. Please try again.', uploads: 0, ignore: /status of 404/ },
  ];
  for (const c of cases) {
    test(`${c.why}: the toast says so and the edits stay`, () => withDoc(c.answers, async (page) => {
      uploadAnswer = c.upload ?? null;
      await drawStroke(page);
      await saveDialog(page);
      await page.click('.modal .d-btn:last-child');
      assert.equal(await saved(page), c.toast);
      assert.equal(uploads.length, c.uploads);
      assert.deepEqual(await state(page), { on: true, items: 1, undo: 1, formsDirty: false });
      assert.equal(await page.locator('.busy').count(), 0);
      assert.equal((await asked(page, 'doc:open')).length, 1);
    }, c.ignore));
  }

  test('a field that cannot take its value is skipped; the others are saved', () =>
    withDoc({ 'doc:open': { value: { ...doc, token: 't3' } } }, async (page) => {
      await fillForm(page);
      // The field itself stops typing at 3 characters; a value stored past the limit cannot be written.
      await page.evaluate(async () => {
        const { R } = await import('/ui/readerstate.js');
        R.pdf.annotationStorage.setValue('9R', { value: 'John Smith' });
      });
      await startEditing(page, 'form');
      await saveDialog(page);
      await page.uncheck('.modal input[type=checkbox]');
      await page.click('.modal .d-btn:last-child');
      assert.equal(await saved(page), 'Saved');
      const form = (await savedCopy()).getForm();
      assert.equal(form.getTextField('name').getText(), undefined);
      assert.equal(form.getTextField('notes').getText(), 'سلام دنیا');
      assert.deepEqual(form.getDropdown('city').getSelected(), ['Shiraz']);
    }));

  test('a cancelled save dialog or file dialog changes nothing', () => withDoc({ 'doc:saveAs': { value: null } }, async (page) => {
    await drawStroke(page);
    await saveDialog(page);
    await page.click('.modal .d-btn:first-child');
    assert.deepEqual(await asked(page, 'doc:saveAs'), []);
    await saveDialog(page);
    await page.click('.modal .d-btn:last-child');
    await page.waitForFunction(() => window.sent.some((m) => m.c === 'doc:saveAs'));
    await page.waitForTimeout(200);
    assert.equal(await page.locator('.toast').count(), 0);
    assert.deepEqual(await state(page), { on: true, items: 1, undo: 1, formsDirty: false });
  }));
});
