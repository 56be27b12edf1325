// Selecting and copying repaired lines in Chromium gives the text a reader would type: the
// LibreOffice lines with their ligatures, runs, spaces and non-joiners in reading order, and the
// screen-order lines of a font without a width table with their words apart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));
const ZWNJ = '\u200c';

const cases = [
  ['find-libreoffice.pdf', 1, ['بالا کلاس اعلام مسئولان', 'اصلاً لطفاً سلام به همه', `پاسخ${ZWNJ}گوی پرسش PDF نسخه 1403 کتاب${ZWNJ}ها`]],
  ['find-libreoffice.pdf', 2, [`سال ۱۴۰۳ در Dorvo Reader می${ZWNJ}خواهیم`, 'جلسه ساعت 17:00 در کلاس بالا', 'گزارش رئیس مسئولان ٢۴ صفحه']],
  ['find-no-widths.pdf', 1, ['گزارش رئیس سیستم', 'پرسش و پاسخ شش1403', 'کلاس بالا است', 'دبیر زبانهر روز در دشت بود', 'راپورتما را دید']],
];

let browser, server;
before(async () => {
  const files = Object.fromEntries(cases.map(([file]) => [`/fixtures/${file}`, fixture(file)]));
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('a page selected whole and copied reads line by line as typed', async () => {
  for (const [file, number, lines] of cases) {
    const { page, errors, close } = await openPage(browser, server.origin, { query: `open=/fixtures/${file}` });
    try {
      const layer = `.page[data-page-number="${number}"] .textLayer`;
      await page.waitForSelector(`${layer} span`);
      const copied = await page.evaluate((layer) => {
        let text = null;
        const setData = DataTransfer.prototype.setData;
        DataTransfer.prototype.setData = function (type, value) {
          if (type === 'text/plain') text = value;
          return setData.call(this, type, value);
        };
        const range = document.createRange();
        range.selectNodeContents(document.querySelector(layer));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        document.execCommand('copy');
        DataTransfer.prototype.setData = setData;
        return text;
      }, layer);
      const got = copied.split('\n').map((line) => line.trim()).filter(Boolean);
      assert.deepEqual(got, lines, `${file} page ${number}`);
    } finally {
      await close();
    }
    assert.deepEqual(errors, []);
  }
});
