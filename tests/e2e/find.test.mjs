// Find in the real engine: the Persian folding runs in WebKit as in Chromium, so a query typed in
// one digit set or with non-joiners finds the stored forms on every page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useDisplay, start, stop, waitFor, fixtures, reports } from './lib.mjs';

useDisplay();

// Once the first page's text is shown, searches each query through pdf.js's find controller and
// reports the matches per page when the search has ended.
const queries = ['1403', 'می‌خواهم کتاب‌ها', 'یک کتاب', 'خانه', '1404'];
const script = `(() => {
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
  const run = start([join(fixtures, 'find-forms.pdf')], { script });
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
