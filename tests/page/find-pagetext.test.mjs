// Page texts for find, in node: one extraction per page whatever asks for it, a failure tried
// again, and reading ahead that waits while pages are drawn and ends with the document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keepPageTexts, readAhead } from '../../embedded/ui/pagetext.js';

const FIND = { disableNormalization: true };

// A document of `pages` pages whose text requests are recorded as [page, params].
// `onAsk` runs at each request, so a test can close the document at a set point without timers.
function fakeDocument(pages, { failOnce = new Set(), items = (n) => [{ str: `page ${n}`, hasEOL: false }], onAsk = () => {} } = {}) {
  const asked = [];
  const loadingTask = { destroyed: false };
  const made = new Map();
  const pdf = {
    numPages: pages,
    loadingTask,
    getPage(n) {
      if (loadingTask.destroyed) return Promise.reject(new Error('destroyed'));
      if (!made.has(n)) {
        made.set(n, {
          pageNumber: n,
          getTextContent(params) {
            asked.push([n, params]);
            onAsk(asked.length);
            if (failOnce.delete(n)) return Promise.reject(new Error('worker busy'));
            return Promise.resolve({ items: items(n), styles: {} });
          },
        });
      }
      return Promise.resolve(made.get(n));
    },
  };
  return { pdf, asked, loadingTask };
}

test('find reads each page once; other requests pass through', async () => {
  const { pdf, asked } = fakeDocument(3, { failOnce: new Set([2]) });
  keepPageTexts(pdf);
  const page = await pdf.getPage(1);
  const first = await page.getTextContent(FIND);
  assert.equal(await (await pdf.getPage(1)).getTextContent({ disableNormalization: true }), first);
  await page.getTextContent({ includeMarkedContent: true, disableNormalization: true });
  await page.getTextContent({ includeMarkedContent: true, disableNormalization: true });
  assert.deepEqual(asked.map(([n, p]) => [n, !!p.includeMarkedContent]), [[1, false], [1, true], [1, true]]);
  const two = await pdf.getPage(2);
  await assert.rejects(two.getTextContent(FIND), /worker busy/);
  assert.deepEqual((await two.getTextContent(FIND)).items[0].str, 'page 2', 'a failed page is read again');
  assert.equal(pdf.textsRead, 2);
});

// The find controller's own reading of a page's text: the items joined, a line break after each end.
const findText = ({ items }) => items.map((item) => item.str + (item.hasEOL ? '\n' : '')).join('');

test('a kept page gives find the text it would have read from the items', async () => {
  const glyphs = [['ب', false], ['ا', false], ['ز', true], ['', true], ['x y', false], [' ', false], ['1403', true]]
    .map(([str, hasEOL]) => ({ str, hasEOL, width: 5, transform: [1, 0, 0, 1, 0, 0] }));
  const { pdf } = fakeDocument(1, { items: () => glyphs });
  keepPageTexts(pdf);
  const kept = await (await pdf.getPage(1)).getTextContent(FIND);
  assert.equal(findText(kept), findText({ items: glyphs }));
  assert.equal(kept.items.length, 1, 'one string per page, not one object per glyph');
});

test('reading ahead reads every page once and waits while pages are drawn', async () => {
  const { pdf, asked } = fakeDocument(4);
  keepPageTexts(pdf);
  let drawing = true;
  const done = readAhead(pdf, () => drawing);
  await new Promise((r) => setTimeout(r, 120));
  assert.deepEqual(asked, [], 'nothing is read while a page is drawn');
  drawing = false;
  await done;
  // Several pages are asked at a time, so two that wait together may be asked in either order.
  assert.deepEqual(asked.map(([n]) => n).sort((a, b) => a - b), [1, 2, 3, 4]);
  assert.equal(pdf.textsRead, 4);
  // The find controller then reads nothing again.
  for (let n = 1; n <= 4; n++) await (await pdf.getPage(n)).getTextContent(FIND);
  assert.equal(asked.length, 4);
});

test('reading ahead ends when the document is closed', async () => {
  const { pdf, asked, loadingTask } = fakeDocument(1000, { onAsk: (count) => count === 3 && (loadingTask.destroyed = true) });
  keepPageTexts(pdf);
  await readAhead(pdf, () => false);
  assert.ok(asked.length < 10, `${asked.length} pages read after closing`);
});

// A reader of page texts in a worker of its own, as openTextWorker answers it; `breakAt` makes it
// fail as a whole when that page is asked; `onAsk` as for the document.
function fakeHelper({ breakAt = 0, onAsk = () => {} } = {}) {
  const helper = {
    asked: [],
    closed: false,
    broken: false,
    text(n) {
      helper.asked.push(n);
      onAsk(helper.asked.length);
      if (n === breakAt) helper.broken = true;
      return helper.broken ? Promise.reject(new Error('the text worker failed')) : Promise.resolve(`helper page ${n}`);
    },
    close() {
      helper.closed = true;
    },
  };
  return helper;
}

test('once the helpers are open the pages are read there, shared between them, and the helpers are closed at the end', async () => {
  const { pdf, asked } = fakeDocument(20);
  keepPageTexts(pdf);
  const helpers = [fakeHelper(), fakeHelper()];
  await readAhead(pdf, () => false, async () => helpers);
  const byDocument = asked.map(([n]) => n);
  assert.ok(byDocument.length <= 4, `the document read ${byDocument} while the helpers opened`);
  const all = [...byDocument, ...helpers[0].asked, ...helpers[1].asked].sort((a, b) => a - b);
  assert.deepEqual(all, Array.from({ length: 20 }, (_, i) => i + 1), 'every page read once');
  assert.ok(helpers.every((h) => h.asked.length > 0 && h.closed));
  assert.equal(pdf.textsRead, 20);
  assert.equal((await (await pdf.getPage(20)).getTextContent(FIND)).items[0].str, 'helper page 20');
  assert.equal(asked.length, byDocument.length, 'find takes what was read');
});

test('a page find asked first is not read again by a helper; a failed helper leaves its pages to the document', async () => {
  const { pdf } = fakeDocument(14);
  keepPageTexts(pdf);
  await (await pdf.getPage(1)).getTextContent(FIND);
  const helper = fakeHelper({ breakAt: 8 });
  await readAhead(pdf, () => false, async () => [helper]);
  assert.ok(!helper.asked.includes(1));
  assert.ok(helper.asked.includes(8) && helper.closed);
  assert.equal(pdf.textsRead, 13, 'every page but the one the helper failed on was read ahead');
  const read = await Promise.all(Array.from({ length: 14 }, async (_, i) => (await (await pdf.getPage(i + 1)).getTextContent(FIND)).items[0].str));
  assert.ok(read.slice(0, 7).some((str) => str.startsWith('helper')), read.join(' | '));
  assert.ok(read.slice(8).every((str, i) => str === `page ${i + 9}`), read.join(' | '));
});

test('reading ahead with helpers ends when the document is closed, and closes them', async () => {
  const { pdf, loadingTask } = fakeDocument(1000);
  keepPageTexts(pdf);
  const helper = fakeHelper({ onAsk: (count) => count === 3 && (loadingTask.destroyed = true) });
  await readAhead(pdf, () => false, async () => [helper]);
  assert.ok(helper.asked.length < 10 && helper.closed, `${helper.asked.length} pages asked after closing`);
});
