// Page texts for find, in node: one extraction per page whatever asks for it, a failure tried
// again, and reading ahead that waits while pages are drawn and ends with the document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keepPageTexts, readAhead } from '../../embedded/ui/pagetext.js';

const FIND = { disableNormalization: true };

// A document of `pages` pages whose text requests are recorded as [page, params].
function fakeDocument(pages, { failOnce = new Set() } = {}) {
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
            if (failOnce.delete(n)) return Promise.reject(new Error('worker busy'));
            return Promise.resolve({ items: [{ str: `page ${n}`, hasEOL: false }], styles: {} });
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

test('reading ahead reads every page in order and waits while pages are drawn', async () => {
  const { pdf, asked } = fakeDocument(4);
  keepPageTexts(pdf);
  let drawing = true;
  const done = readAhead(pdf, () => drawing);
  await new Promise((r) => setTimeout(r, 120));
  assert.deepEqual(asked, [], 'nothing is read while a page is drawn');
  drawing = false;
  await done;
  assert.deepEqual(asked.map(([n]) => n), [1, 2, 3, 4]);
  assert.equal(pdf.textsRead, 4);
  // The find controller then reads nothing again.
  for (let n = 1; n <= 4; n++) await (await pdf.getPage(n)).getTextContent(FIND);
  assert.equal(asked.length, 4);
});

test('reading ahead ends when the document is closed', async () => {
  const { pdf, asked, loadingTask } = fakeDocument(1000);
  keepPageTexts(pdf);
  const done = readAhead(pdf, () => false);
  while (asked.length < 3) await new Promise((r) => setTimeout(r, 5));
  loadingTask.destroyed = true;
  await done;
  assert.ok(asked.length < 10, `${asked.length} pages read after closing`);
});
