// The side panel in a plain browser with the preview store: the outline of a LibreOffice document
// and of titles stored in presentation forms, jumping, the marked section, page thumbnails drawn
// only in view, the panel's side in each language, narrow windows, the keyboard and the
// remembered state; with a stand-in host, a web address in the outline.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { repoRoot, startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));
const names = ['outline-headings.pdf', 'outline-forms.pdf', 'pages-300.pdf', 'pages-30.pdf'];
const files = Object.fromEntries(names.map((name) => [`/fixtures/${name}`, fixture(name)]));
const shots = join(repoRoot, 'test-output', 'screenshots');

let browser, server;
before(async () => {
  const routes = { '/doc/t2': { body: await readFile(fixture('outline-forms.pdf')), type: 'application/pdf' } };
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files, routes }), mkdir(shots, { recursive: true })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const faNumber = (text) => Number(text.replace(/[\u06f0-\u06f9]/g, (d) => d.charCodeAt(0) - 0x6f0).replace(/\D/g, ''));

// Opens the fixture in the reader with the given settings (the panel open unless told otherwise)
// and runs fn once the first page is drawn.
async function withPanel(name, { settings = {}, viewport, query = '' } = {}, fn) {
  const { page, errors, close } = await openPage(browser, server.origin, {
    query: `open=/fixtures/${name}${query}`,
    storage: { settings: { panel: true, ...settings } },
    viewport,
  });
  try {
    await page.waitForSelector('.textLayer span, .page canvas');
    await fn(page);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
}

const readerPage = async (page) => faNumber((await page.textContent('#pill')).split(' ')[0]) ||
  Number((await page.textContent('#pill')).split(' ')[0]);
const waitForPage = (page, n) => page.waitForFunction((n) => {
  const text = document.querySelector('#pill').textContent.split(' ')[0];
  return Number(text.replace(/[\u06f0-\u06f9]/g, (d) => d.charCodeAt(0) - 0x6f0)) === n;
}, n);

// The tree as [level, title, folded open] rows, shown or not.
const tree = (page) => page.$$eval('.ol-item', (items) => items.map((i) => [
  Number(i.getAttribute('aria-level')), i.querySelector('.ol-title').textContent, i.getAttribute('aria-expanded'),
]));
const shownTitles = (page) => page.$$eval('.ol-title', (titles) => titles.filter((t) => t.offsetParent).map((t) => t.textContent));
const marked = (page) => page.$$eval('.ol-item.cur > .ol-row .ol-title', (t) => t.map((x) => x.textContent));
const item = (page, title) => page.locator('.ol-item', { has: page.locator(':scope > .ol-row .ol-title', { hasText: title }) }).first();
const drawn = (page) => page.$$eval('.thumb.drawn', (cells) => cells.map((c) => Number(c.dataset.page)));
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('dorvo.settings') || '{}'));

// The scroller shows the top of page n, as scrolling there by hand does.
const scrollToPage = (page, n) => page.evaluate((n) => {
  const c = document.querySelector('#viewerContainer');
  const box = document.querySelector(`.page[data-page-number="${n}"]`);
  c.scrollTop += box.getBoundingClientRect().top - c.getBoundingClientRect().top + 2;
}, n);

describe('outline', () => {
  test('headings from LibreOffice: three levels, titles, folding', () => withPanel('outline-headings.pdf', {}, async (page) => {
    await page.waitForSelector('.ol-item');
    assert.equal(await page.getAttribute('#panelTabOutline', 'aria-selected'), 'true');
    assert.deepEqual(await tree(page), [
      [1, 'فصل یکم: آغاز راه', 'true'],
      [2, 'بخش ۱.۱: پیشینه', 'true'],
      [3, 'نکتهٔ نخست', null],
      [3, 'نکتهٔ دوم', null],
      [2, 'بخش ۱.۲: روش کار', null],
      [1, 'فصل دوم: یافته‌ها', 'true'],
      [2, 'بخش ۲.۱: داده‌ها (نمونه‌ها)', null],
      [1, 'فصل سوم: نتیجه‌گیری', null],
      [1, 'پیوست', null],
    ]);
    // LibreOffice writes every level unfolded.
    assert.equal((await shownTitles(page)).length, 9);
    await item(page, 'بخش ۱.۱').locator(':scope > .ol-row .ol-twist').click();
    assert.deepEqual(await shownTitles(page), ['فصل یکم: آغاز راه', 'بخش ۱.۱: پیشینه', 'بخش ۱.۲: روش کار',
      'فصل دوم: یافته‌ها', 'بخش ۲.۱: داده‌ها (نمونه‌ها)', 'فصل سوم: نتیجه‌گیری', 'پیوست']);
    await item(page, 'فصل یکم').locator(':scope > .ol-row .ol-twist').click();
    assert.deepEqual(await shownTitles(page), ['فصل یکم: آغاز راه', 'فصل دوم: یافته‌ها', 'بخش ۲.۱: داده‌ها (نمونه‌ها)',
      'فصل سوم: نتیجه‌گیری', 'پیوست']);
    await page.screenshot({ path: join(shots, 'panel-outline-fa.png') });
  }));

  test('titles stored in presentation forms, also backwards, read in reading order', () => withPanel('outline-forms.pdf', {}, async (page) => {
    await page.waitForSelector('.ol-item');
    assert.deepEqual((await tree(page)).map(([level, title]) => [level, title]), [
      [1, 'فصل یکم'],
      [2, 'بخش 1.2 (کتاب)'],
      [1, 'سلام دنیا'],
      [1, 'Appendix'],
      [1, 'Dorvo on the web'],
    ]);
  }));

  test('a click or Enter jumps: explicit and named destinations', () => withPanel('outline-forms.pdf', {}, async (page) => {
    await page.waitForSelector('.ol-item');
    await item(page, 'سلام دنیا').locator(':scope > .ol-row .ol-title').click();
    await waitForPage(page, 3);
    await item(page, 'Appendix').focus();
    await page.keyboard.press('Enter');
    await waitForPage(page, 4);
    await item(page, 'بخش 1.2').focus();
    await page.keyboard.press('Enter');
    await waitForPage(page, 2);
    // The panel keeps the focus on a wide window, and stays open.
    assert.equal(await page.evaluate(() => document.activeElement.closest('#panel') !== null), true);
  }));

  test('the section being read is marked while scrolling', () => withPanel('outline-headings.pdf', {}, async (page) => {
    await page.waitForSelector('.ol-item.cur');
    const cases = [
      [2, ['بخش ۱.۲: روش کار']],
      [3, ['بخش ۲.۱: داده‌ها (نمونه‌ها)']],
      [5, ['پیوست']],
      [4, ['فصل سوم: نتیجه‌گیری']],
      [1, ['نکتهٔ دوم']],
    ];
    for (const [n, want] of cases) {
      await scrollToPage(page, n);
      await waitForPage(page, n);
      await page.waitForFunction((t) => document.querySelector('.ol-item.cur .ol-title')?.textContent === t, want[0]);
      assert.deepEqual(await marked(page), want, `page ${n}`);
    }
    // Folded away, the section is stood for by its chapter; unfolded, the section again.
    await item(page, 'فصل یکم').locator(':scope > .ol-row .ol-twist').click();
    assert.deepEqual(await marked(page), ['فصل یکم: آغاز راه']);
    await item(page, 'فصل یکم').locator(':scope > .ol-row .ol-twist').click();
    assert.deepEqual(await marked(page), ['نکتهٔ دوم']);
  }));

  test('the keyboard walks the tree, folds it, and jumps', () => withPanel('outline-headings.pdf', {}, async (page) => {
    await page.waitForSelector('.ol-item.cur');
    await page.click('#viewerContainer');
    await page.keyboard.press('F4');
    await page.waitForSelector('#panel', { state: 'hidden' });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => document.activeElement?.classList.contains('ol-item'));
    const focused = () => page.evaluate(() => document.activeElement.querySelector('.ol-title').textContent);
    assert.equal(await focused(), 'نکتهٔ دوم');  // the marked one
    await page.keyboard.press('ArrowRight');  // outwards in Persian: to the parent
    assert.equal(await focused(), 'بخش ۱.۱: پیشینه');
    await page.keyboard.press('ArrowRight');  // and fold it
    assert.equal(await item(page, 'بخش ۱.۱').getAttribute('aria-expanded'), 'false');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'بخش ۱.۲: روش کار');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowLeft');  // inwards: unfold
    assert.equal(await item(page, 'بخش ۱.۱').getAttribute('aria-expanded'), 'true');
    await page.keyboard.press('ArrowLeft');  // and into it
    assert.equal(await focused(), 'نکتهٔ نخست');
    await page.keyboard.press('End');
    assert.equal(await focused(), 'پیوست');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await waitForPage(page, 4);
    // Visible focus on the focused entry.
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement.querySelector('.ol-row')).outlineStyle);
    assert.equal(outline, 'solid');
  }));
});

describe('with the host', () => {
  const doc = { token: 't2', path: '/docs/outline-forms.pdf', name: 'outline-forms.pdf', size: 1, id: 'c'.repeat(40), state: { page: 0 }, folder: '' };
  for (const links of [true, false]) {
    test(`a web address in the outline follows the link rule (links ${links ? 'on' : 'off'})`, async () => {
      const settings = { language: 'fa', layout: 'continuous', links, panel: true, panelWidth: 260 };
      const { page, errors, close } = await openPage(browser, server.origin, {
        host: {
          'app:state': { value: { version: '1.0.0', settings, dataDir: 'D', initial: doc.path } },
          'recents:list': { value: [] },
          'doc:open': { value: doc },
        },
      });
      try {
        await page.waitForSelector('.ol-item');
        await item(page, 'Dorvo on the web').locator('.ol-title').click();
        await page.waitForTimeout(200);
        const asked = await page.evaluate(() => window.sent.filter((m) => m.c === 'app:link').map((m) => m.a));
        assert.deepEqual(asked, links ? [['https://example.org/dorvo']] : []);
        assert.equal(await readerPage(page), 1);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

describe('thumbnails', () => {
  test('300 pages: only those in view are drawn; a click jumps and the page is marked', () => withPanel('pages-300.pdf', {}, async (page) => {
    // No outline: the panel shows the pages, and the outline says so in one line.
    await page.waitForSelector('#panelThumbs:not([hidden]) .thumb.drawn');
    assert.equal(await page.getAttribute('#panelTabThumbs', 'aria-selected'), 'true');
    assert.equal(await page.textContent('#panelOutline'), 'این سند فهرست مطالب ندارد.');
    assert.equal(await page.locator('.thumb').count(), 300);
    await page.waitForTimeout(800);
    const first = await drawn(page);
    assert.ok(first.length >= 4 && first.length <= 24, `drawn at first: ${first}`);
    assert.ok(first.every((n) => n <= 24), `drawn at first: ${first}`);
    assert.equal(await page.getAttribute('.thumb.cur', 'data-page'), '1');

    await page.evaluate(() => { document.querySelector('#panelThumbs').scrollTop = 1e6; });
    await page.waitForSelector('.thumb[data-page="300"].drawn');
    await page.waitForTimeout(500);
    const after = await drawn(page);
    assert.ok(after.length <= 2 * first.length + 4, `drawn after scrolling: ${after.length}`);
    await page.screenshot({ path: join(shots, 'panel-thumbs-fa.png') });

    await page.click('.thumb[data-page="299"]');
    await waitForPage(page, 299);
    await page.waitForSelector('.thumb[data-page="299"].cur[aria-current="page"]');
    assert.equal(await page.locator('.thumb.cur').count(), 1);
  }));

  test('the pictures run right to left in Persian and with right-to-left pages, else left to right', async () => {
    const cases = [
      { lang: 'fa', layout: 'continuous', rtl: false, dir: 'rtl', ahead: 'ArrowLeft' },
      { lang: 'en', layout: 'continuous', rtl: false, dir: 'ltr', ahead: 'ArrowRight' },
      { lang: 'en', layout: 'single', rtl: true, dir: 'rtl', ahead: 'ArrowLeft' },
      { lang: 'fa', layout: 'single', rtl: false, dir: 'ltr', ahead: 'ArrowRight' },
    ];
    for (const c of cases) {
      await withPanel('pages-30.pdf', { settings: { layout: c.layout, rtl: c.rtl }, query: `&lang=${c.lang}` }, async (page) => {
        await page.waitForSelector('.thumb.drawn');
        assert.equal(await page.getAttribute('#panelThumbs', 'dir'), c.dir, JSON.stringify(c));
        const [one, two] = await page.$$eval('.thumb[data-page="1"], .thumb[data-page="2"]', (t) => t.map((x) => x.getBoundingClientRect().left));
        assert.equal(two > one, c.dir === 'ltr', JSON.stringify(c));
        await page.focus('.thumb[data-page="1"]');
        await page.keyboard.press(c.ahead);
        assert.equal(await page.evaluate(() => document.activeElement.dataset.page), '2', JSON.stringify(c));
        await page.keyboard.press('ArrowDown');
        const columns = await page.evaluate(() => Number(document.activeElement.dataset.page) - 2);
        assert.ok(columns >= 1);
        await page.keyboard.press('Enter');
        await waitForPage(page, 2 + columns);
      });
    }
  });
});

describe('the panel', () => {
  // Beside the pages at the start side: right in Persian, left in English.
  for (const lang of ['fa', 'en']) {
    test(`${lang}: at the start side, beside the pages`, () => withPanel('outline-headings.pdf', { query: `&lang=${lang}` }, async (page) => {
      await page.waitForSelector('.ol-item');
      const box = (id) => page.$eval(id, (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, right: r.right };
      });
      const [panel, pages] = [await box('#panel'), await box('#viewerWrap')];
      const width = page.viewportSize().width;
      if (lang === 'fa') {
        assert.equal(panel.right, width);
        assert.equal(pages.right, panel.left);
        assert.equal(pages.left, 0);
      } else {
        assert.equal(panel.left, 0);
        assert.equal(pages.left, panel.right);
        assert.equal(pages.right, width);
      }
      assert.equal(panel.right - panel.left, 260);
      await page.screenshot({ path: join(shots, `panel-outline-${lang}-wide.png`) });
    }));
  }

  test('a narrow window: the panel lies over the pages and closes after a jump', () => withPanel('outline-headings.pdf', { viewport: { width: 620, height: 700 }, settings: { panel: true } }, async (page) => {
    // Opening a document on a narrow window shows its page first.
    assert.equal(await page.isHidden('#panel'), true);
    await page.click('#barEnd button[aria-keyshortcuts="F4"]');
    await page.waitForSelector('.ol-item');
    // The focus goes to the section being read, once the entries' pages are known.
    await page.waitForFunction(() => document.activeElement?.matches('.ol-item.cur'));
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'نکتهٔ دوم');
    const width = (id) => page.$eval(id, (e) => e.getBoundingClientRect().width);
    const [panel, pages] = [await width('#panel'), await width('#viewerWrap')];
    assert.equal(pages, 620);
    assert.ok(panel < 620);
    await item(page, 'فصل سوم').locator(':scope > .ol-row .ol-title').click();
    await waitForPage(page, 4);
    await page.waitForSelector('#panel', { state: 'hidden' });
    // Escape puts it away too.
    await page.keyboard.press('F4');
    await page.waitForSelector('#panel:not([hidden])');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#panel', { state: 'hidden' });
  }));

  test('the bar button, the menu item and F4; open state and width are remembered', async () => {
    const { page, errors, close } = await openPage(browser, server.origin, { query: 'open=/fixtures/outline-headings.pdf&lang=en' });
    try {
      await page.waitForSelector('.textLayer span');
      assert.equal(await page.isHidden('#panel'), true);
      const button = '#barEnd button[aria-keyshortcuts="F4"]';
      assert.equal(await page.getAttribute(button, 'aria-label'), 'Contents and pages (F4)');
      assert.equal(await page.getAttribute(button, 'aria-pressed'), 'false');
      await page.click(button);
      await page.waitForSelector('.ol-item');
      assert.equal(await page.getAttribute(button, 'aria-pressed'), 'true');
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('dorvo.settings')).panel === true);

      await page.click('#barEnd button[aria-label="Menu"]');
      const row = page.locator('#menu .mi', { hasText: 'Contents and pages' });
      assert.equal(await row.getAttribute('aria-checked'), 'true');
      assert.equal(await row.locator('.mi-key').textContent(), 'F4');
      await row.click();
      await page.waitForSelector('#panel', { state: 'hidden' });
      assert.equal((await stored(page)).panel, false);
      await page.keyboard.press('F4');
      await page.waitForSelector('#panel:not([hidden])');

      // The grip: the keyboard widens towards the pages, a drag sets the width.
      await page.focus('#panelGrip');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      assert.equal(await page.$eval('#panel', (p) => p.getBoundingClientRect().width), 300);
      const grip = await page.$eval('#panelGrip', (g) => g.getBoundingClientRect());
      await page.mouse.move(grip.x + 4, 300);
      await page.mouse.down();
      await page.mouse.move(grip.x + 64, 300, { steps: 4 });
      await page.mouse.up();
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('dorvo.settings')).panelWidth === 360);

      await page.reload();
      await page.waitForSelector('.ol-item');
      assert.equal(await page.$eval('#panel', (p) => p.getBoundingClientRect().width), 360);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // The settings' answer to an earlier change still holds the width from before the keys.
  test('a width set with the keys stands while another setting is stored', () => withPanel('outline-headings.pdf', { query: '&lang=en' }, async (page) => {
    await page.waitForSelector('.ol-item');
    const width = () => page.$eval('#panel', (p) => p.getBoundingClientRect().width);
    assert.equal(await width(), 260);
    await page.focus('#panelGrip');
    await page.keyboard.press('ArrowRight');
    await page.evaluate(async () => {
      const { tell } = await import('/ui/pagebus.js');
      tell('setting', { key: 'undoSteps', value: 51 });
    });
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('dorvo.settings')).undoSteps === 51);
    assert.equal(await width(), 280);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('dorvo.settings')).panelWidth === 280);
    assert.equal(await width(), 280);
  }));

  test('screen-reader names in both languages', async () => {
    for (const [lang, tabs, grip] of [['fa', ['فهرست', 'صفحه‌ها'], 'پهنای فهرست و صفحه‌ها'], ['en', ['Contents', 'Pages'], 'Width of contents and pages']]) {
      await withPanel('pages-30.pdf', { query: `&lang=${lang}` }, async (page) => {
        await page.waitForSelector('.thumb');
        assert.deepEqual(await page.$$eval('[role="tab"]', (t) => t.map((x) => x.textContent)), tabs);
        assert.equal(await page.getAttribute('#panelGrip', 'aria-label'), grip);
        assert.equal(await page.getAttribute('.thumb[data-page="3"]', 'aria-label'), lang === 'fa' ? 'صفحهٔ ۳' : 'Page 3');
      });
    }
  });
});
