// Find through the real find bar in Chromium, on a document that stores words in the forms a
// Persian reader does not type: other digit sets, non-joiners dropped or turned into spaces,
// Arabic yeh and kaf. Each query is expected on its pages, highlighted over the stored letters.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';

const fixture = fileURLToPath(new URL('../fixtures/find-forms.pdf', import.meta.url));

let browser, server;
before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files: { '/fixtures/find-forms.pdf': fixture } })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const fa = (n) => String(n).replace(/\d/g, (d) => String.fromCharCode(0x6f0 + Number(d)));

// find-forms.pdf, as its text reads after repair:
//   page 1: «سال ۱۴۰۳ تمام شد», «جلسه ساعت 17:00 است»
//   page 2: «شماره ١٤٠٣ ثبت شد», «من میخواهم کتاب ها را بخوانم»
//   page 3: «يک كتاب از 1403 دارم» (Arabic yeh and kaf), «خانۀ ما علی را دید»
// `pages` holds the highlighted text on each page that has a match.
const cases = [
  { query: '1403', pages: { 1: '۱۴۰۳', 2: '١٤٠٣', 3: '1403' }, why: 'ASCII digits' },
  { query: '١٤٠٣', pages: { 1: '۱۴۰۳', 2: '١٤٠٣', 3: '1403' }, why: 'Arabic-Indic digits' },
  { query: '۱۴۰۳', pages: { 1: '۱۴۰۳', 2: '١٤٠٣', 3: '1403' }, why: 'Persian digits' },
  { query: '۱۷:۰۰', pages: { 1: '17:00' } },
  { query: 'می‌خواهم کتاب‌ها', pages: { 2: 'میخواهم کتاب ها' }, why: 'one non-joiner dropped, the other a space' },
  { query: 'می خواهم کتاب ها', pages: { 2: 'میخواهم کتاب ها' } },
  { query: 'یک کتاب', pages: { 3: 'يک كتاب' }, why: 'Persian yeh and kaf for Arabic ones, mixed in the file' },
  { query: 'كتاب', pages: { 2: 'کتاب', 3: 'كتاب' } },
  { query: 'علي', pages: { 3: 'علی' } },
  { query: 'خانه', pages: { 3: 'خانۀ' }, why: 'heh with a hamza' },
  { query: 'خانهٔ ما', pages: { 3: 'خانۀ ما' } },
  // Nowhere in the file.
  { query: '1404', pages: {} },
  { query: '۱۷:۰۱', pages: {} },
  { query: 'کتابخانه', pages: {} },
  { query: 'علی‌رضا', pages: {} },
  { query: 'Dorvo', pages: {} },
];

const count = (page) => page.textContent('#findCount');
const waitForCount = (page, want) => page.waitForFunction((want) => document.querySelector('#findCount').textContent === want, want);

// Highlighted text per page number, pages without highlights left out.
const highlights = (page) => page.evaluate(() => {
  const found = {};
  for (const layer of document.querySelectorAll('.page .textLayer')) {
    const text = [...layer.querySelectorAll('.highlight')].map((n) => n.textContent).join('');
    if (text) found[layer.closest('.page').dataset.pageNumber] = text;
  }
  return found;
});

test('every form of a query is found on its pages and highlighted over the stored letters', async () => {
  const { page, errors, close } = await openPage(browser, server.origin, { query: 'open=/fixtures/find-forms.pdf' });
  try {
    // All three short pages are drawn with their text layers.
    await page.waitForFunction(() => document.querySelectorAll('.textLayer span').length > 0 &&
      [1, 2, 3].every((n) => document.querySelector(`.page[data-page-number="${n}"] .textLayer span`)));
    await page.keyboard.press('Control+f');
    for (const c of cases) {
      const label = `${c.query} ${c.why || ''}`;
      await page.fill('#findInput', '');
      await waitForCount(page, '');
      await page.fill('#findInput', c.query);
      const total = Object.keys(c.pages).length;
      // The search starts on the page in view, so only the total is the same every time.
      const want = total ? `^[۱-۹]+ از ${fa(total)}$` : '^پیدا نشد$';
      await page.waitForFunction((want) => new RegExp(want).test(document.querySelector('#findCount').textContent), want)
        .catch(async () => assert.fail(`${label}: count ${await count(page)}`));
      if (total) await page.waitForFunction((n) => document.querySelectorAll('.textLayer .highlight').length >= n, total);
      assert.deepEqual(await highlights(page), c.pages, label);
    }
  } finally {
    await close();
  }
  assert.deepEqual(errors, []);
});

test('next and previous step through the matches of every digit set in page order', async () => {
  const { page, errors, close } = await openPage(browser, server.origin, { query: 'open=/fixtures/find-forms.pdf' });
  try {
    await page.waitForSelector('.textLayer span');
    await page.keyboard.press('Control+f');
    await page.fill('#findInput', '۱۴۰۳');
    const selected = () => page.waitForFunction(() => document.querySelector('.textLayer .highlight.selected'))
      .then(() => page.textContent('.textLayer .highlight.selected'));
    const steps = [['Enter', '۲ از ۳', '١٤٠٣'], ['Enter', '۳ از ۳', '1403'], ['Shift+Enter', '۲ از ۳', '١٤٠٣']];
    await waitForCount(page, '۱ از ۳');
    assert.equal(await selected(), '۱۴۰۳');
    for (const [key, want, text] of steps) {
      await page.keyboard.press(key);
      await waitForCount(page, want);
      assert.equal(await selected(), text, `${key} → ${want}`);
    }
  } finally {
    await close();
  }
  assert.deepEqual(errors, []);
});
