// Find in the real engine: the Persian folding runs in WebKit as in Chromium, so a query typed in
// one digit set or with non-joiners finds the stored forms on every page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useDisplay, start, stop, waitFor, fixtures, reports, screenshot, sleep } from './lib.mjs';

useDisplay();

// Once the first page's text is shown, searches each query through pdf.js's find controller and
// reports the matches per page when the search has ended.
const searchScript = (queries) => `(() => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  import(new URL('/ui/readerstate.js', location.href).href).then(async ({ R }) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    while (!document.querySelector('.textLayer span')) await sleep(100);
    for (const query of ${JSON.stringify(queries)}) {
      const done = new Promise((resolve) => {
        const listener = (e) => {
          if (e.state === 3) return;
          R.bus.off('updatefindcontrolstate', listener);
          resolve();
        };
        R.bus.on('updatefindcontrolstate', listener);
      });
      R.bus.dispatch('find', { source: null, type: '', query, caseSensitive: false, entireWord: false,
        highlightAll: true, findPrevious: false, matchDiacritics: false });
      await done;
      while (R.find.pageMatches.filter(Boolean).length < R.pages) await sleep(50);
      report({ query, pages: R.find.pageMatches.map((m) => m.length) });
    }
  });
})();`;

test('Persian queries find every stored form in WebKit', { timeout: 120000 }, async () => {
  const queries = ['1403', 'می‌خواهم کتاب‌ها', 'یک کتاب', 'خانه', '1404'];
  const run = start([join(fixtures, 'find-forms.pdf')], { script: searchScript(queries) });
  try {
    const found = await waitFor('every query searched', () => {
      const all = reports(run).filter((r) => r.query);
      return all.length === queries.length && all;
    }, 60000);
    assert.deepEqual(Object.fromEntries(found.map((r) => [r.query, r.pages])), {
      1403: [1, 1, 1],
      'می‌خواهم کتاب‌ها': [0, 1, 0],
      'یک کتاب': [0, 0, 1],
      'خانه': [0, 0, 1],
      1404: [0, 0, 0],
    });
  } finally {
    await stop(run);
  }
});

// LibreOffice's lam-alef ligatures keep their letters' order in WebKit's worker too, and its runs
// cut at non-joiners are joined again.
test('LibreOffice words with lam-alef and non-joiners are found in WebKit', { timeout: 120000 }, async () => {
  const queries = ['اعلام', 'کالس', 'پاسخ‌گوی پرسش', 'کتابها', 'کلاس'];
  const run = start([join(fixtures, 'find-libreoffice.pdf')], { script: searchScript(queries) });
  try {
    const found = await waitFor('every query searched', () => {
      const all = reports(run).filter((r) => r.query);
      return all.length === queries.length && all;
    }, 60000);
    assert.deepEqual(Object.fromEntries(found.map((r) => [r.query, r.pages])), {
      'کلاس': [1, 1], 'اعلام': [1, 0], 'کالس': [0, 0], 'پاسخ‌گوی پرسش': [1, 0], 'کتابها': [1, 0],
    });
    await sleep(500); // the last query's highlights drawn, to look at
    await screenshot('find-libreoffice-lam-alef');
  } finally {
    await stop(run);
  }
});

// The text of every page is read for find in the background, only after the first page is drawn:
// when it is drawn no page's text has been read, later all of them are, and a search then finds
// the last page's match without reading anything more. The page is told of four cores, so the
// pages are read by text workers, as on such a machine; the workers made are counted.
const aheadScript = `(() => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => 4 });
  const made = [];
  const Made = globalThis.Worker;
  globalThis.Worker = function (url, options) {
    made.push(String(url).split('/').pop());
    return new Made(url, options);
  };
  import(new URL('/ui/readerstate.js', location.href).href).then(async ({ R }) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    while (!R.bus) await sleep(5);
    const pdf = R.pdf;
    await new Promise((resolve) => R.bus.on('pagerendered', resolve, { once: true }));
    report({ drawn: pdf.textsRead || 0 });
    while ((pdf.textsRead || 0) < R.pages) await sleep(50);
    report({ read: pdf.textsRead });
    const start = performance.now();
    R.bus.dispatch('find', { source: null, type: '', query: 'صفحه ۳۰ از', caseSensitive: false, entireWord: false,
      highlightAll: true, findPrevious: false, matchDiacritics: false });
    while (!R.find.pageMatches[29]) await sleep(10);
    report({ last: R.find.pageMatches[29].length, read: pdf.textsRead, ms: Math.round(performance.now() - start),
      textWorkers: made.filter((name) => name === 'textworker.js').length });
  });
})();`;

test('page texts are read in the background after the first page is drawn', { timeout: 120000 }, async () => {
  const run = start([join(fixtures, 'pages-30.pdf')], { script: aheadScript });
  try {
    const found = await waitFor('a search after reading ahead', () => reports(run).find((r) => r.last !== undefined), 90000);
    const all = reports(run);
    assert.deepEqual(all.find((r) => r.drawn !== undefined), { drawn: 0 }, 'no text was read before the first page was drawn');
    assert.equal(found.last, 1);
    assert.equal(found.read, 30, 'the search read no page again');
    assert.equal(found.textWorkers, 2, 'read by two text workers');
  } finally {
    await stop(run);
  }
});
