// Recall of Persian find through the real find bar in Chromium, on files from the producers whose
// text pdf.js hands over out of order: LibreOffice (lam-alef ligatures, a tanwin drawn on its own,
// lines cut into runs at non-joiners and around Latin words and numbers) and screen order in a
// font without a width table. Each query is typed as a Persian reader types it (any digit set,
// non-joiners kept, dropped or spaced) and expected on exactly its pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));
const ZWNJ = '\u200c';

// find-libreoffice.pdf
//   page 1: «بالا کلاس اعلام مسئولان», «اصلاً لطفاً سلام به همه», «پاسخ‌گوی پرسش PDF نسخه 1403 کتاب‌ها»
//   page 2: «سال ۱۴۰۳ در Dorvo Reader می‌خواهیم», «جلسه ساعت 17:00 در کلاس بالا», «گزارش رئیس مسئولان ٢٤ صفحه»
// find-no-widths.pdf (one page): «گزارش رئیس سیستم», «پرسش و پاسخ شش 1403», «کلاس بالا است»,
//   «دبیر زبان هر روز در دشت بود», «راپورت ما را دید»
const producers = [
  {
    file: 'find-libreoffice.pdf',
    pages: 2,
    queries: [
      ['بالا', [1, 2]], ['کلاس', [1, 2]], ['اعلام', [1]], ['مسئولان', [1, 2]], ['اصلاً', [1]], ['اصلا', [1]],
      ['لطفا', [1]], ['سلام به همه', [1]], [`پاسخ${ZWNJ}گوی`, [1]], ['پاسخ گوی', [1]], ['پاسخگوی پرسش', [1]],
      ['پرسش PDF', [1]], ['PDF نسخه 1403', [1]], ['نسخه ۱۴۰۳', [1]], ['1403', [1, 2]], ['١٤٠٣', [1, 2]],
      [`کتاب${ZWNJ}ها`, [1]], ['کتابها', [1]], ['کتاب ها', [1]], ['سال 1403', [2]], ['Dorvo Reader', [2]],
      [`در Dorvo Reader می${ZWNJ}خواهیم`, [2]], ['میخواهیم', [2]], ['ساعت ۱۷:۰۰', [2]], ['17:00 در کلاس بالا', [2]],
      ['رئیس', [2]], ['گزارش رئیس مسئولان', [2]], ['24', [2]], ['۲۴ صفحه', [2]],
      // The forms pdf.js used to give, and text that is not there.
      ['کالس', []], ['باال', []], ['اعالم', []], ['گوی پرسشپاسخ', []], ['پرسشپاسخ', []], ['1404', []],
      ['Reader Dorvo', []], ['کلاس اعلام بالا', []],
    ],
  },
  {
    file: 'find-no-widths.pdf',
    pages: 1,
    queries: [
      ['گزارش', [1]], ['رئیس', [1]], ['سیستم', [1]], ['گزارش رئیس سیستم', [1]], ['پرسش', [1]],
      ['پرسش و پاسخ', [1]], ['شش ۱۴۰۳', [1]], ['کلاس بالا است', [1]], ['دبیر', [1]], ['زبان', [1]],
      ['روز', [1]], ['دشت', [1]], ['راپورت', [1]], ['را دید', [1]],
      ['گزارشرئیس', []], ['سیستمها', []], ['کلاسبالااست', []], ['1404', []], ['رئیس سیستم ها', []],
    ],
  },
];

let browser, server;
before(async () => {
  const files = Object.fromEntries(producers.map(({ file }) => [`/fixtures/${file}`, fixture(file)]));
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Types the query into the find bar and answers the pages with matches once every page is searched.
// The count shows a result only after pdf.js has started this search afresh.
async function pagesFound(page, query, pages) {
  await page.fill('#findInput', '');
  await page.waitForFunction(() => document.querySelector('#findCount').textContent === '');
  await page.fill('#findInput', query);
  await page.waitForFunction(() => !['', 'در حال جست‌وجو…'].includes(document.querySelector('#findCount').textContent));
  return page.evaluate(async (pages) => {
    const { R } = await import('/ui/readerstate.js');
    while (R.find.pageMatches.filter(Boolean).length < pages) await new Promise((r) => setTimeout(r, 20));
    return R.find.pageMatches.flatMap((m, i) => (m.length ? [i + 1] : []));
  }, pages);
}

test('each producer: at least 98 % of query–page pairs found, no match where the text lacks the query', async (t) => {
  const rows = [];
  for (const { file, pages, queries } of producers) {
    const { page, errors, close } = await openPage(browser, server.origin, { query: `open=/fixtures/${file}` });
    let expected = 0;
    let found = 0;
    const misses = [];
    const wrong = [];
    try {
      await page.waitForSelector('.textLayer span');
      await page.keyboard.press('Control+f');
      for (const [query, want] of queries) {
        const got = await pagesFound(page, query, pages);
        expected += want.length;
        found += want.filter((n) => got.includes(n)).length;
        for (const n of want) if (!got.includes(n)) misses.push(`${query} (page ${n})`);
        for (const n of got) if (!want.includes(n)) wrong.push(`${query} (page ${n})`);
      }
    } finally {
      await close();
    }
    assert.deepEqual(errors, [], file);
    rows.push(`${file}: ${found} of ${expected} query–page pairs (${((100 * found) / expected).toFixed(1)} %), ` +
      `${wrong.length} false; missed: ${misses.join(', ') || 'none'}`);
    assert.deepEqual(wrong, [], `${file}: found where the text lacks the query`);
    assert.ok(found >= 0.98 * expected, `${file}: ${found} of ${expected}; missed ${misses.join(', ')}`);
  }
  for (const row of rows) t.diagnostic(row);
});
