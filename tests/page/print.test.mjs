// Printing in a plain browser with the preview store, up to the engine's print dialog (stood in
// for by a window.print that records what the print container holds): the encoder pool's size,
// the bound on encodings in flight, the progress, the permission check, the menu and Settings, and
// a page that fails to render.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));
const files = Object.fromEntries(['form.pdf', 'pages-30.pdf', 'no-print.pdf'].map((n) => [`/fixtures/${n}`, fixture(n)]));

// An encoder that answers only after a while, so that encodings pile up.
const slowEncoder = `self.onmessage = ({ data: { id, bmp } }) => {
  const canvas = new OffscreenCanvas(bmp.width, bmp.height);
  canvas.getContext('2d').drawImage(bmp, 0, 0);
  bmp.close();
  setTimeout(() => canvas.convertToBlob({ type: 'image/png' }).then((blob) => self.postMessage({ id, blob })), 300);
};`;

let browser, server, slowServer;
before(async () => {
  [browser, server, slowServer] = await Promise.all([
    launchBrowser(), startServer({ files }),
    startServer({ files, routes: { '/ui/printenc.js': { body: slowEncoder, type: 'text/javascript' } } }),
  ]);
});
after(async () => {
  await browser?.close();
  await server?.close();
  await slowServer?.close();
});

// Before the page loads: the processor count the engine reports ('keep' leaves it), the encoder
// workers and their outstanding requests counted, object URLs recorded, and window.print standing
// in for the dialog: it records the container and then tells that printing ended.
function stubs(cores) {
  if (cores !== 'keep') Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => cores });
  const stats = { workers: 0, outstanding: 0, most: 0, prints: [], urls: [], revoked: [], progress: [] };
  window.printStats = stats;
  const Base = window.Worker;
  window.Worker = class extends Base {
    constructor(url, options) {
      super(url, options);
      this.encoder = String(url).includes('printenc');
      if (!this.encoder) return;
      stats.workers++;
      this.addEventListener('message', () => { stats.outstanding--; });
    }
    postMessage(...args) {
      if (this.encoder) stats.most = Math.max(stats.most, ++stats.outstanding);
      return super.postMessage(...args);
    }
  };
  const create = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = create(blob);
    stats.urls.push(url);
    return url;
  };
  const revoke = URL.revokeObjectURL;
  URL.revokeObjectURL = (url) => {
    stats.revoked.push(url);
    revoke(url);
  };
  window.print = () => {
    const imgs = [...document.querySelectorAll('#printContainer > div > img')];
    stats.prints.push({
      sheets: document.querySelector('#printContainer').children.length,
      decoded: imgs.every((img) => img.complete && img.naturalWidth > 0),
      sizes: imgs.map((img) => [img.naturalWidth, img.naturalHeight]),
    });
    setTimeout(() => dispatchEvent(new Event('afterprint')));
  };
  new MutationObserver(() => {
    const text = document.querySelector('.busy span')?.textContent;
    if (text && text !== stats.progress.at(-1)) stats.progress.push(text);
  }).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
}

async function withDoc(name, { cores = 'keep', lang = 'en', settings = {}, slow = false } = {}, fn) {
  const { page, errors, close } = await openPage(browser, (slow ? slowServer : server).origin, {
    query: `open=/fixtures/${name}&lang=${lang}`,
    storage: { settings: { language: lang, print: true, ...settings } },
  });
  try {
    await page.evaluate(stubs, cores);
    await page.waitForSelector('.page[data-page-number="1"] canvas');
    await fn(page);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
}

const stats = (page) => page.evaluate(() => window.printStats);
const printDoc = (page) => page.evaluate(async () => (await import('/ui/print.js')).printDoc());
// The print container emptied again after printing ended.
const cleanedUp = (page) => page.waitForFunction(() => !document.querySelector('#printContainer').children.length &&
  window.printStats.urls.length && window.printStats.urls.every((u) => window.printStats.revoked.includes(u)));

describe('printing', () => {
  for (const [cores, size] of [[2, 2], [16, 6], [0, 3]]) {
    test(`${cores || 'an unknown number of'} processors: ${size} encoders`, () => withDoc('form.pdf', { cores }, async (page) => {
      await printDoc(page);
      const s = await stats(page);
      assert.equal(s.workers, size);
      // 150 dpi of a 400 × 500 pt page, and of the same page turned by 90°.
      assert.deepEqual(s.prints, [{ sheets: 2, decoded: true, sizes: [[833, 1041], [1041, 833]] }]);
      await cleanedUp(page);
    }));
  }

  test('at most twice the pool size encodings are in flight; progress in Persian digits', () => withDoc('pages-30.pdf',
    { cores: 2, lang: 'fa', slow: true }, async (page) => {
      await printDoc(page);
      const s = await stats(page);
      assert.equal(s.workers, 2);
      assert.equal(s.most, 4);
      assert.equal(s.prints[0].sheets, 30);
      assert.ok(s.progress.length > 5, s.progress.join(' | '));
      assert.equal(s.progress[0], 'در حال آماده‌سازی برای چاپ…');
      assert.equal(s.progress.at(-1), 'در حال آماده‌سازی برای چاپ… ۱۰۰٪');
      await cleanedUp(page);
    }));

  test('pressing Ctrl+P again while preparing prints once', () => withDoc('pages-30.pdf', { slow: true }, async (page) => {
    await page.keyboard.press('Control+p');
    await page.waitForSelector('.busy');
    await page.keyboard.press('Control+p');
    await page.waitForFunction(() => window.printStats.prints.length);
    await cleanedUp(page);
    await page.waitForTimeout(300);
    assert.equal((await stats(page)).prints.length, 1);
  }));

  test('a document that forbids printing says so and prints nothing', () => withDoc('no-print.pdf', {}, async (page) => {
    await page.keyboard.press('Control+p');
    await page.waitForSelector('.modal .d-msg');
    assert.equal(await page.textContent('.modal .d-msg'), 'The maker of this file does not allow printing it.');
    const s = await stats(page);
    assert.deepEqual([s.prints, s.workers], [[], 0]);
  }));

  test('a page that fails to render: print.failed, the page as it was, and printing works again', () => withDoc('pages-30.pdf', {}, async (page) => {
    await page.evaluate(async () => {
      const { R } = await import('/ui/readerstate.js');
      const getPage = R.pdf.getPage;
      window.breakPage = true;
      R.pdf.getPage = async (n) => {
        const p = await getPage(n);
        if (n !== 7 || !window.breakPage) return p;
        return Object.assign(Object.create(p), { render: () => ({ promise: Promise.reject(new Error('broken page')) }) });
      };
    });
    await printDoc(page);
    assert.equal(await page.textContent('.modal .d-msg'), 'Could not print.');
    let s = await stats(page);
    assert.deepEqual(s.prints, []);
    assert.equal(await page.locator('#printContainer > *').count(), 0);
    assert.equal(await page.locator('.busy').count(), 0);
    assert.ok(s.urls.every((u) => s.revoked.includes(u)));
    await page.click('.modal .d-btn');
    await page.evaluate(() => { window.breakPage = false; });
    await printDoc(page);
    s = await stats(page);
    assert.equal(s.prints.length, 1);
    assert.equal(s.prints[0].sheets, 30);
  }));

  test('the menu, Settings and Ctrl+P follow the print setting', () => withDoc('form.pdf', { settings: { print: false } }, async (page) => {
    const menu = async () => {
      await page.click('#barEnd .ib[aria-label="Menu"]');
      const items = await page.$$eval('#menu .mi .mi-label', (rows) => rows.map((r) => r.textContent));
      await page.keyboard.press('Escape');
      return items;
    };
    assert.ok(!(await menu()).includes('Print'));
    await page.keyboard.press('Control+p');
    await page.waitForTimeout(300);
    assert.equal(await page.locator('.busy').count(), 0);
    await page.click('#barEnd .ib[aria-label="Menu"]');
    await page.click('#menu .mi >> text=Settings');
    const row = page.locator('#settingsList .s-row[data-key="print"]');
    assert.equal(await row.getAttribute('aria-checked'), 'false');
    await row.click();
    await page.waitForSelector('#settingsList .s-row[data-key="print"][aria-checked="true"]');
    await page.click('#btnBack');
    assert.ok((await menu()).includes('Print'));
    await page.click('#barEnd .ib[aria-label="Menu"]');
    await page.click('#menu .mi >> text=Print');
    await page.waitForFunction(() => window.printStats.prints.length === 1);
  }));
});
