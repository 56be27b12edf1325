// Home, settings and About in a plain browser, where the page keeps its data in local storage:
// start-up in both languages, the recent-file rows, settings round trips and the night rule.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';

let browser, server;
before(async () => {
  // The preview store fetches a relative path such as x.pdf beside the page.
  const files = { '/ui/x.pdf': fileURLToPath(new URL('../fixtures/pages-30.pdf', import.meta.url)) };
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Runs fn with a fresh page and checks that the page logged no errors.
async function withPage(options, fn) {
  const { page, errors, close } = await openPage(browser, server.origin, options);
  try {
    await fn(page);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
}

const texts = (page, selector) => page.locator(selector).allTextContents();
// Waits until the opened document's first page shows its text.
const loaded = (page) => page.waitForSelector('#viewer .textLayer span');
// The bar's menu button (the zoom group holds buttons of its own).
const menuButton = '#barEnd > .ib:last-child';
const stored = (page, key) => page.evaluate((key) => JSON.parse(localStorage.getItem('dorvo.' + key)), key);

async function openSettings(page) {
  await page.click('#barEnd .ib');
  await page.click('#menu .mi:nth-child(4)');
  await page.waitForSelector('#settings.on');
}

// The row of a setting on the settings screen.
const row = (page, key) => page.locator(`#settingsList .s-row[data-key="${key}"]`);

describe('start-up', () => {
  const cases = [
    { lang: 'fa', dir: 'rtl', title: 'دوروو', open: 'باز کردن فایل', head: 'فایل‌های اخیر', second: 'صفحهٔ ۱۲ از ۸۰' },
    { lang: 'en', dir: 'ltr', title: 'Dorvo', open: 'Open a file', head: 'Recent files', second: 'Page 12 of 80' },
  ];
  for (const c of cases) {
    test(`${c.lang}: direction, texts and digits`, () => withPage({ query: `lang=${c.lang}` }, async (page) => {
      await page.waitForSelector('.r-row');
      const got = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        dir: document.documentElement.dir,
        title: document.title,
        home: document.querySelector('#home').classList.contains('on'),
        back: document.querySelector('#btnBack').hidden,
        version: document.querySelector('.bar-ver').textContent,
      }));
      assert.deepEqual(got, { lang: c.lang, dir: c.dir, title: c.title, home: true, back: true, version: 'v1.0.0' });
      assert.equal(await page.textContent('#barTitle'), c.title + 'v1.0.0');
      assert.equal(await page.textContent('#openLabel'), c.open);
      assert.equal(await page.textContent('#recentHead'), c.head);
      assert.equal((await texts(page, '.r-sub'))[0], c.second);
    }));
  }

  test('the open button\'s letters are moved so their ink is centred', () => withPage({}, async (page) => {
    const transform = await page.$eval('#openLabel', (n) => n.style.transform);
    assert.match(transform, /^translate\(-?[\d.]+px, -?[\d.]+px\)$/);
  }));

  test('outside Windows the caption buttons draw their own glyphs', () => withPage({}, async (page) => {
    await page.waitForFunction(() => document.documentElement.classList.contains('cap-drawn'));
    const glyphs = await page.$$eval('.caption-btns span', (spans) => spans
      .filter((s) => s.offsetWidth)
      .map((s) => [s.className, s.offsetWidth, getComputedStyle(s).maskImage.startsWith('url("data:image/svg+xml')]));
    assert.deepEqual(glyphs, [['i-min', 10, true], ['i-max', 10, true], ['i-close', 10, true]]);
  }));

  test('an initial file from the query opens in the reader', () => withPage({ query: 'open=C:\\Books\\Report.pdf' }, async (page) => {
    await page.waitForSelector('#reader.on');
    await loaded(page);
    assert.equal(await page.textContent('#barTitle'), 'Report.pdf');
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('reading')));
    await page.click('#btnBack');
    await page.waitForSelector('#home.on');
    assert.equal((await texts(page, '.r-name'))[0], 'Report.pdf');
  }));
});

describe('recent files', () => {
  const rows = [
    { path: 'C:\\a\\Gone.pdf', name: 'Gone.pdf', id: 'g', page: 4, pages: 10, exists: false },
    { path: 'C:\\a\\Known.pdf', name: 'Known.pdf', id: 'k', page: 0, pages: 9, exists: true },
    { path: 'C:\\a\\Page only.pdf', name: 'Page only.pdf', id: 'p', page: 5, pages: 0, exists: true },
    { path: 'C:\\a\\New.pdf', name: 'New.pdf', id: 'n', page: 0, pages: 0, exists: true },
  ];

  test('the four kinds of second line, the dimmed missing file and the full path as tooltip', () =>
    withPage({ query: 'lang=en', storage: { recents: rows } }, async (page) => {
      await page.waitForSelector('.r-row');
      assert.deepEqual(await texts(page, '.r-sub'), [
        'File not found (moved or deleted)', 'Page 1 of 9', 'Page 5', 'Not read yet',
      ]);
      assert.deepEqual(await page.$$eval('.r-row', (r) => r.map((n) => n.classList.contains('gone'))), [true, false, false, false]);
      assert.equal(await page.getAttribute('.r-row:nth-child(2) .r-name', 'title'), 'C:\\a\\Known.pdf');
    }));

  for (const [index, items] of [[0, ['Open in a new window', 'Remove from the list']], [1, ['Open in a new window', 'Show in folder', 'Remove from the list']]]) {
    test(`the right-click menu of ${rows[index].exists ? 'a present' : 'a missing'} file`, () =>
      withPage({ query: 'lang=en', storage: { recents: rows } }, async (page) => {
        await page.click(`.r-row:nth-child(${index + 1})`, { button: 'right' });
        assert.deepEqual(await texts(page, '#menu .mi'), items);
        assert.ok(await page.$eval('#menu', (m) => m.classList.contains('ctx')));
      }));
  }

  test('removing a row keeps the others and does not open it', () =>
    withPage({ query: 'lang=en', storage: { recents: rows } }, async (page) => {
      await page.click('.r-row:nth-child(2) .r-remove');
      await page.waitForFunction(() => document.querySelectorAll('.r-row').length === 3);
      assert.deepEqual(await texts(page, '.r-name'), ['Gone.pdf', 'Page only.pdf', 'New.pdf']);
      assert.equal(await page.textContent('.toast'), 'Removed from the list');
      assert.ok(await page.$eval('#home', (n) => n.classList.contains('on')));
      assert.equal((await stored(page, 'recents')).length, 3);
    }));

  test('a click on a row opens its file', () => withPage({ storage: { recents: rows } }, async (page) => {
    await page.click('.r-row:nth-child(4)');
    await page.waitForSelector('#reader.on');
    await loaded(page);
    assert.equal(await page.textContent('#barTitle'), 'New.pdf');
  }));

  const states = [
    ['an empty list', { recents: [] }, { head: true, empty: 'Files you open will be listed here.', rows: 0 }],
    ['the list turned off', { recents: rows, settings: { recents: false } }, { head: false, empty: 'The list of recent files is turned off in Settings.', rows: 0 }],
  ];
  for (const [name, storage, want] of states) {
    test(`home with ${name}`, () => withPage({ query: 'lang=en', storage }, async (page) => {
      await page.waitForSelector('#recentEmpty:not([hidden])');
      assert.deepEqual({
        head: await page.isVisible('#recentHead'),
        empty: await page.textContent('#recentEmpty'),
        rows: await page.locator('.r-row').count(),
      }, want);
    }));
  }
});

test('stored values of the wrong kind give the samples and the defaults', () =>
  withPage({ storage: { recents: 'broken', settings: 7 } }, async (page) => {
    await page.waitForSelector('.r-row');
    assert.equal(await page.locator('.r-row').count(), 3);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'fa');
  }));

describe('settings', () => {
  test('switching the language round trip: stored, applied at once, kept after a reload', () => withPage({}, async (page) => {
    await openSettings(page);
    assert.equal(await page.textContent('#barTitle'), 'تنظیمات');
    await row(page, 'language').click();
    assert.deepEqual(await texts(page, '.d-li'), ['فارسی', 'English']);
    await page.click('.d-li >> text=English');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    assert.equal(await page.textContent('#barTitle'), 'Settings');
    assert.equal(await row(page, 'language').locator('.s-value').textContent(), 'English');
    assert.equal((await stored(page, 'settings')).language, 'en');
    await page.click('#btnBack');
    await page.waitForSelector('#home.on');
    assert.equal(await page.textContent('#recentHead'), 'Recent files');
    assert.equal((await texts(page, '.r-sub'))[0], 'Page 12 of 80');
    await page.reload();
    await page.waitForSelector('#barTitle:not(:empty)');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  }));

  test('a choice list closed with Escape changes nothing', () => withPage({ query: 'lang=en' }, async (page) => {
    await openSettings(page);
    await row(page, 'night').click();
    assert.deepEqual(await texts(page, '.d-li'), ['Off', 'On', 'Same as Windows']);
    assert.deepEqual(await page.$$eval('.d-li', (r) => r.map((n) => n.classList.contains('on'))), [true, false, false]);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.modal').count(), 0);
    assert.equal(await stored(page, 'settings'), null);
    assert.ok(await page.isVisible('#settings.on'), 'Escape in the list does not leave settings');
  }));

  test('switches toggle, the page order shows only for one page at a time, editing rows follow editing', () =>
    withPage({ query: 'lang=en' }, async (page) => {
      await openSettings(page);
      const state = () => page.$$eval('#settingsList .s-row', (rows) => Object.fromEntries(rows.map((r) => [r.dataset.key, {
        on: r.getAttribute('aria-checked'), off: r.disabled,
      }])));
      let s = await state();
      assert.equal(s.rtl, undefined);
      assert.deepEqual([s.highlight, s.undoSteps], [{ on: 'true', off: true }, { on: null, off: true }]);
      assert.ok(await page.isDisabled('.s-btn') === false);

      await row(page, 'layout').click();
      await page.click('.d-li >> text=One page at a time');
      await row(page, 'edit').click();
      await row(page, 'openWith').click();
      await page.waitForFunction(() => document.querySelector('.s-btn').disabled);
      s = await state();
      assert.deepEqual(s.rtl, { on: null, off: false });
      assert.deepEqual([s.edit, s.highlight, s.undoSteps], [{ on: 'true', off: false }, { on: 'true', off: false }, { on: null, off: false }]);
      assert.deepEqual(s.openWith, { on: 'false', off: false });
      const saved = await stored(page, 'settings');
      assert.deepEqual([saved.layout, saved.edit, saved.openWith], ['single', true, false]);
    }));

  test('a change keeps the scroll position; the screen ends with the logo', () => withPage({ query: 'lang=en' }, async (page) => {
    await openSettings(page);
    const scroller = page.locator('#settings .scroll');
    await scroller.evaluate((n) => { n.scrollTop = 700; });
    await row(page, 'links').evaluate((n) => n.click());
    await page.waitForFunction(() => document.querySelector('[data-key="links"]').getAttribute('aria-checked') === 'false');
    assert.equal(await scroller.evaluate((n) => n.scrollTop), 700);
    assert.equal(await page.$eval('#settingsList > :last-child', (n) => n.getAttribute('src')), 'img/about_logo.webp');
  }));

  test('turning recents off clears home at once', () => withPage({ query: 'lang=en' }, async (page) => {
    await openSettings(page);
    await row(page, 'recents').click();
    await page.click('#btnBack');
    await page.waitForSelector('#recentEmpty:not([hidden])');
    assert.equal(await page.textContent('#recentEmpty'), 'The list of recent files is turned off in Settings.');
    assert.equal(await page.isVisible('#recentHead'), false);
  }));
});

describe('night', () => {
  const rule = [
    ['off', 'dark', false], ['on', 'light', true], ['system', 'light', false], ['system', 'dark', true],
  ];
  for (const [night, scheme, expected] of rule) {
    test(`night "${night}" with a ${scheme} system`, () => withPage({ query: `night=${night}`, colorScheme: scheme }, async (page) => {
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('night')), expected);
    }));
  }

  test('"system" follows the system live, and the reader menu sets "off" while the system is dark', () =>
    withPage({ query: 'lang=en&night=system&open=C:\\a\\b.pdf' }, async (page) => {
      const night = () => page.evaluate(() => document.documentElement.classList.contains('night'));
      assert.equal(await night(), false);
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.waitForFunction(() => document.documentElement.classList.contains('night'));
      await page.waitForSelector('#reader.on');
      await loaded(page);
      await page.click(menuButton);
      const item = page.locator('#menu .mi', { hasText: 'Night mode' });
      assert.equal(await item.getAttribute('aria-checked'), 'true');
      await item.click();
      await page.waitForFunction(() => !document.documentElement.classList.contains('night'));
      assert.equal((await stored(page, 'settings')).night, 'off');
      await page.emulateMedia({ colorScheme: 'light' });
      assert.equal(await night(), false);
    }));

  test('darken pages follows its setting', () => withPage({ storage: { settings: { darkPages: true } } }, async (page) => {
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('dark-pages')));
  }));
});

describe('menus and About', () => {
  test('the home menu and the reader menu list their items', () => withPage({ query: 'lang=en' }, async (page) => {
    await page.click('#barEnd .ib');
    assert.deepEqual(await texts(page, '#menu .mi'), ['Open a fileCtrl+O', 'New windowCtrl+N', 'Settings', 'About']);
    await page.click('#menu .mi >> text=Open a file');
    await page.waitForSelector('#reader.on');
    await loaded(page);
    assert.equal(await page.textContent('#barTitle'), 'sample.pdf');
    await page.click(menuButton);
    assert.deepEqual(await texts(page, '#menu .mi'), [
      'Open a fileCtrl+O', 'New windowCtrl+N', 'Contents and pagesF4', 'Go to pageCtrl+G', 'Bookmarks', 'Find in textCtrl+F', 'PrintCtrl+P',
      'Show in folder', 'Night mode', 'One page at a time', 'Turn on editing', 'Settings', 'About',
    ]);
    await page.click('#menu .mi >> text=One page at a time');
    await page.waitForFunction((selector) => document.querySelector(selector), menuButton);
    await page.click(menuButton);
    assert.equal(await page.locator('#menu .mi', { hasText: 'One page at a time' }).getAttribute('aria-checked'), 'true');
    await page.keyboard.press('Escape');
    assert.ok(await page.isHidden('#menu'));
  }));

  test('settings opened from the reader go back to the reader', () => withPage({ query: 'open=x.pdf' }, async (page) => {
    await page.waitForSelector('#reader.on');
    await loaded(page);
    await page.click(menuButton);
    await page.click('#menu .mi:nth-last-child(2)');
    await page.waitForSelector('#settings.on');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#reader.on');
    assert.equal(await page.textContent('#barTitle'), 'x.pdf');
  }));

  for (const [lang, title, version] of [['fa', 'دربارهٔدوروو', 'نسخهٔ ۱٫۰٫۰'], ['en', 'About Dorvo', 'Version 1.0.0']]) {
    test(`${lang}: About shows title, version and the site link in its sentence`, () => withPage({ query: `lang=${lang}` }, async (page) => {
      await page.click('#barEnd .ib');
      await page.click('#menu .mi:last-child');
      await page.waitForSelector('.about');
      assert.equal(await page.textContent('.about-title'), title);
      assert.equal(await page.locator('.about-title .gap').count(), lang === 'fa' ? 1 : 0);
      assert.equal(await page.textContent('.about-ver'), version);
      const site = await page.textContent('.about-site');
      assert.ok(!site.includes('{site}') && site.includes(lang === 'fa' ? 'توونمور' : 'Tuvenmor'), site);
    }));
  }

  test('the licence texts come from the page\'s own files', () => withPage({ query: 'lang=en' }, async (page) => {
    await page.click('#barEnd .ib');
    await page.click('#menu .mi:last-child');
    await page.click('.lic-link');
    await page.waitForSelector('.dlg.wide');
    await page.waitForFunction(() => [...document.querySelectorAll('.lic pre')].every((p) => p.textContent.length > 200));
    const headings = await texts(page, '.lic h3');
    assert.equal(headings.length, 11);
    assert.ok(headings.includes('pdf.js (Apache License 2.0)'));
    assert.ok(headings.some((h) => h.startsWith('Material Design Icons')));
    assert.ok(headings.includes('JSON for Modern C++ (MIT)'));
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.about').count(), 1, 'Escape closes only the licences');
  }));
});
