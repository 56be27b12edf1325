// The text worker that reads page texts ahead gives each page exactly the text the reader's own
// document gives find (the same repair of out-of-order Persian lines, the same ligature order), and
// a long document's pages are read there where the machine has cores to spare.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';
import { PDFDocument, StandardFonts } from 'pdf-lib';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));
const FILES = ['find-libreoffice.pdf', 'find-no-widths.pdf', 'rtl-screen-order.pdf', 'rtl-mixed.pdf',
  'rtl-reading-order.pdf', 'rtl-rotated.pdf', 'pages-30.pdf'];

// Thirty pages with a word each, beside an object that nothing uses and that makes the file large.
async function paddedDocument(padding) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= 30; n++) doc.addPage([300, 200]).drawText(`word${n}`, { x: 40, y: 100, size: 20, font });
  doc.context.register(doc.context.stream(new Uint8Array(padding)));
  return Buffer.from(await doc.save({ useObjectStreams: false }));
}

let browser, server;
before(async () => {
  const files = Object.fromEntries(FILES.map((file) => [`/fixtures/${file}`, fixture(file)]));
  const routes = {};
  for (const [name, padding] of [['small', 0], ['large', 65 << 20]]) {
    routes[`/${name}.pdf`] = { body: await paddedDocument(padding), type: 'application/pdf' };
  }
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files, routes })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('each page: the worker gives find the text the reader gives it', async () => {
  for (const file of FILES) {
    const { page, errors, close } = await openPage(browser, server.origin, { query: `open=/fixtures/${file}` });
    try {
      await page.waitForSelector('.textLayer span');
      const pages = await page.evaluate(async (file) => {
        const { R } = await import('/ui/readerstate.js');
        const { openTextWorker } = await import('/ui/pagetext.js');
        const bytes = new Uint8Array(await (await fetch(`/fixtures/${file}`)).arrayBuffer());
        const options = { cMapUrl: '/ui/lib/pdfjs/cmaps/', cMapPacked: true, standardFontDataUrl: '/ui/lib/pdfjs/standard_fonts/',
          isEvalSupported: false, verbosity: 0 };
        const worker = openTextWorker(bytes, undefined, options);
        const out = [];
        try {
          for (let n = 1; n <= R.pdf.numPages; n++) {
            const ours = (await (await R.pdf.getPage(n)).getTextContent({ disableNormalization: true })).items[0].str;
            out.push({ n, ours, theirs: await worker.text(n) });
          }
        } finally {
          worker.close();
        }
        return out;
      }, file);
      assert.ok(pages.length > 0, file);
      for (const { n, ours, theirs } of pages) {
        assert.ok(ours.trim(), `${file} page ${n} has text`);
        assert.equal(theirs, ours, `${file} page ${n}`);
      }
    } finally {
      await close();
    }
    assert.deepEqual(errors, [], file);
  }
});

// Text workers only where cores are to spare: on two they cost more than they give.
test('a long document is read ahead in text workers on four cores, which end when all is read; on two, not', async () => {
  for (const [cores, workers] of [[4, 2], [2, 0]]) {
    const { page, errors, close } = await openPage(browser, server.origin, { cores, query: 'open=/fixtures/pages-30.pdf' });
    const started = [];
    const ended = [];
    page.on('worker', (w) => {
      if (!w.url().endsWith('/textworker.js')) return;
      started.push(w.url());
      w.on('close', () => ended.push(w.url()));
    });
    try {
      const read = await page.evaluate(async () => {
        const { R } = await import('/ui/readerstate.js');
        while ((R.pdf?.textsRead || 0) < 30) await new Promise((r) => setTimeout(r, 20));
        return R.pdf.textsRead;
      });
      assert.equal(read, 30);
      assert.equal(started.length, workers, `${cores} cores`);
      const deadline = Date.now() + 20000;
      while (ended.length < started.length && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(ended.length, started.length, 'every text worker ended');
    } finally {
      await close();
    }
    assert.deepEqual(errors, []);
  }
});

// Reading a page's text loads its objects, so reading a large file ahead would bring all of it into
// memory: such a file is read only when find asks, and find still finds.
test('a file over 64 MiB is not read ahead, and find reads it when asked', async () => {
  for (const [file, ahead] of [['small.pdf', 30], ['large.pdf', 0]]) {
    const { page, errors, close } = await openPage(browser, server.origin, { query: `open=/${file}` });
    try {
      const read = await page.evaluate(async (ahead) => {
        const { R } = await import('/ui/readerstate.js');
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        while (!document.querySelector('.page[data-page-number="1"] .textLayer span')) await sleep(20);
        for (let i = 0; i < 100 && (R.pdf.textsRead || 0) < ahead; i++) await sleep(20);
        await sleep(1500);
        return R.pdf.textsRead || 0;
      }, ahead);
      assert.equal(read, ahead, file);
      await page.keyboard.press('Control+f');
      await page.fill('#findInput', 'word27');
      await page.waitForFunction(() => document.querySelector('#findCount').textContent === '۱ از ۱');
    } finally {
      await close();
    }
    assert.deepEqual(errors, [], file);
  }
});
