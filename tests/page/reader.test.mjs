// The reader in a plain browser with the preview store, opening the fixture PDFs: find in Persian
// text, selection and copying, the reading state and resuming, page turning, passwords,
// bookmarks, go to page, zoom and the sliding bar; with a stand-in host, links and the host channels.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PDFDocument, PDFName, PDFString, StandardFonts } from 'pdf-lib';
import { launchBrowser } from './lib/browser.mjs';
import { repoRoot, startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));
const names = ['rtl-screen-order.pdf', 'rtl-reading-order.pdf', 'encrypted.pdf', 'pages-30.pdf', 'pictures-8.pdf'];
const files = Object.fromEntries(names.map((name) => [`/fixtures/${name}`, fixture(name)]));
files['/fixtures/not-a-pdf.pdf'] = fixture('README.md');
const shots = join(repoRoot, 'test-output', 'screenshots');

// A page with a web link and an e-mail link, each over its own line of text.
async function linksPdf() {
  const doc = await PDFDocument.create();
  const page = doc.addPage([400, 300]);
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const link = (y, text, uri) => {
    page.drawText(text, { x: 40, y, size: 14, font });
    return doc.context.register(doc.context.obj({
      Type: 'Annot', Subtype: 'Link', Rect: [36, y - 4, 300, y + 16], Border: [0, 0, 0],
      A: { Type: 'Action', S: 'URI', URI: PDFString.of(uri) },
    }));
  };
  page.node.set(PDFName.of('Annots'), doc.context.obj([
    link(240, 'web', 'https://example.org/page'),
    link(200, 'mail', 'mailto:some%20one@example.org?subject=Hi'),
  ]));
  return doc.save();
}

// A long document of small pages, each saying its number.
async function longPdf(pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= pages; n++) doc.addPage([300, 400]).drawText(`Page ${n}`, { x: 40, y: 340, size: 20, font });
  return doc.save();
}
const LONG = 2000;

let browser, server;
before(async () => {
  const routes = {
    '/doc/t1': { body: await linksPdf(), type: 'application/pdf' },
    '/fixtures/long.pdf': { body: await longPdf(LONG), type: 'application/pdf' },
  };
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files, routes }), mkdir(shots, { recursive: true })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The preview store's id for a file name.
const docId = (name) => name.padEnd(40, '0').slice(0, 40);
const fa = (n) => String(n).replace(/\d/g, (d) => String.fromCharCode(0x6f0 + Number(d)));
const faNumber = (text) => Number(text.replace(/[\u06f0-\u06f9]/g, (d) => d.charCodeAt(0) - 0x6f0).replace(/\D/g, ''));

// Opens the fixture in the Persian reader, runs fn and checks that the page logged no errors other
// than those `ignore` expects. settings and state seed the preview store; with `ready` false fn
// starts before any text is shown.
async function withReader(name, { settings, state, ready = true, ignore = null } = {}, fn) {
  const storage = {};
  if (settings) storage.settings = settings;
  if (state) storage.docs = { [docId(name)]: state };
  const { page, errors, close } = await openPage(browser, server.origin, {
    query: `open=/fixtures/${name}`,
    storage,
  });
  try {
    if (ready) await page.waitForSelector('.textLayer span');
    await fn(page);
    assert.deepEqual(errors.filter((e) => !ignore?.test(e)), []);
  } finally {
    await close();
  }
}

// Scrolls the continuous layout to page n's top.
const scrollToPage = (page, n) => page.evaluate((n) => {
  document.querySelector('#viewerContainer').scrollTop = document.querySelector(`.page[data-page-number="${n}"]`).offsetTop;
}, n);
const drawnAt = (page, n) => page.waitForSelector(`.page[data-page-number="${n}"] .canvasWrapper canvas`);
// The pages whose drawing is kept, and those in view with whether each is drawn.
const drawnPages = (page) => page.evaluate(() => {
  const box = document.querySelector('#viewerContainer').getBoundingClientRect();
  const pages = [...document.querySelectorAll('.page')];
  const seen = pages.filter((p) => { const r = p.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; });
  return {
    drawn: pages.filter((p) => p.querySelector('.canvasWrapper canvas')).map((p) => Number(p.dataset.pageNumber)),
    inView: seen.map((p) => ({ n: Number(p.dataset.pageNumber), drawn: !!p.querySelector('.canvasWrapper canvas') })),
  };
});
const pillPage = async (page) => faNumber((await page.textContent('#pill')).split(' ')[0]);
const waitForPill = (page, n) => page.waitForFunction((text) => document.querySelector('#pill').textContent === text, `${fa(n)} از ۳۰`);
const storedState = (page, name) => page.evaluate((id) => JSON.parse(localStorage.getItem('dorvo.docs') || '{}')[id], docId(name));

// The part of the page above the view's top edge, as the reading state counts it.
const posIn = (page, n) => page.evaluate((n) => {
  const view = document.querySelector('#viewerContainer').getBoundingClientRect();
  const box = document.querySelector(`.page[data-page-number="${n}"]`).getBoundingClientRect();
  return (view.top - box.top) / box.height;
}, n);

describe('find', () => {
  // The screen-order fixture holds «کتاب» with Persian kaf and «كتاب علي» with Arabic letters;
  // «میشود» and «میخوانیم» are stored without non-joiners.
  const cases = [
    { query: 'کتاب', count: '۱ از ۲', found: ['کتاب', 'كتاب'] },
    { query: 'كتاب', count: '۱ از ۲', found: ['کتاب', 'كتاب'], why: 'typed with Arabic kaf' },
    { query: 'می\u200cشود', count: '۱ از ۱', found: ['میشود'], why: 'typed with a non-joiner' },
    { query: 'می خوانیم', count: '۱ از ۱', found: ['میخوانیم'], why: 'typed with a space' },
    { query: 'علی', count: '۱ از ۱', found: ['علي'], why: 'typed with Persian yeh' },
    { query: 'سلام دنیا', count: '۱ از ۱', found: ['سلام', ' ', 'دنیا'] },
    { query: 'Dorvo', count: 'پیدا نشد', found: [] },
  ];

  test('Persian words in a screen-order document', () => withReader('rtl-screen-order.pdf', {}, async (page) => {
    await page.keyboard.press('Control+f');
    for (const c of cases) {
      // A blank field clears the count, so the next count seen is the new search's.
      await page.fill('#findInput', '');
      await page.waitForFunction(() => document.querySelector('#findCount').textContent === '');
      await page.fill('#findInput', c.query);
      await page.waitForFunction((want) => document.querySelector('#findCount').textContent === want, c.count);
      const found = await page.$$eval('.textLayer .highlight', (nodes) => nodes.map((n) => n.textContent));
      assert.deepEqual(found, c.found, `${c.query} ${c.why || ''}`);
      if (c.query === 'کتاب') {
        assert.equal(await page.textContent('.textLayer .highlight.selected'), 'کتاب');
        await page.mouse.move(0, 700);
        await page.screenshot({ path: join(shots, 'reader-find-fa.png'), animations: 'disabled' });
      }
    }
  }));

  test('next, previous, a blank field and closing', () => withReader('rtl-screen-order.pdf', {}, async (page) => {
    await page.keyboard.press('Control+f');
    await page.fill('#findInput', 'کتاب');
    await page.waitForFunction(() => document.querySelector('#findCount').textContent === '۱ از ۲');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#findCount').textContent === '۲ از ۲');
    await page.click('#findPrev');
    await page.waitForFunction(() => document.querySelector('#findCount').textContent === '۱ از ۲');
    await page.keyboard.press('Shift+Enter');
    await page.waitForFunction(() => document.querySelector('#findCount').textContent === '۲ از ۲');
    await page.fill('#findInput', '  ');
    await page.waitForFunction(() => !document.querySelector('.textLayer .highlight'));
    assert.equal(await page.textContent('#findCount'), '');
    await page.fill('#findInput', 'کتاب');
    await page.waitForSelector('.textLayer .highlight');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#findbar'), true);
    await page.waitForFunction(() => !document.querySelector('.textLayer .highlight'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'viewerContainer');
  }));
});

describe('text', () => {
  test('a screen-order line is selected and copied in reading order', () => withReader('rtl-screen-order.pdf', {}, async (page) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    const word = (text) => page.locator('.textLayer span', { hasText: new RegExp(`^${text}$`) }).first().boundingBox();
    const first = await word('این');
    const last = await word('است');
    await page.mouse.move(first.x + first.width - 1, first.y + first.height / 2);
    await page.mouse.down();
    await page.mouse.move(last.x + 1, last.y + last.height / 2, { steps: 5 });
    await page.mouse.up();
    const line = 'این کتاب به زبان فارسی است';
    assert.equal(await page.evaluate(() => getSelection().toString()), line);

    await page.mouse.click(last.x + last.width / 2, last.y + last.height / 2, { button: 'right' });
    assert.deepEqual(await page.locator('#menu .mi-label').allTextContents(), ['کپی', 'جست‌وجوی این متن']);
    await page.click('#menu .mi:first-child');
    await page.waitForFunction(() => document.querySelector('#toasts').textContent.includes('کپی شد'));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), line);
  }));

  test('a right-click with nothing selected opens no menu', () => withReader('rtl-screen-order.pdf', {}, async (page) => {
    const box = await page.locator('.page').boundingBox();
    await page.mouse.click(box.x + 40, box.y + box.height - 40, { button: 'right' });
    assert.equal(await page.isHidden('#menu'), true);
  }));

  // Only the spaces pdf.js dropped between LibreOffice's runs come back.
  test('a reading-order document reaches the text layer in its stored order', () => withReader('rtl-reading-order.pdf', {}, async (page) => {
    const got = await page.evaluate(async () => {
      const data = await (await fetch('/fixtures/rtl-reading-order.pdf')).arrayBuffer();
      const task = pdfjsLib.getDocument({ data });
      const { items } = await (await (await task.promise).getPage(1)).getTextContent();
      await task.destroy();
      const layer = document.querySelector('.page[data-page-number="1"] .textLayer');
      return {
        stored: items.map((item) => item.str).join(''),
        shown: [...layer.querySelectorAll('span:not(.markedContent)')].map((s) => s.textContent).join(''),
      };
    });
    assert.ok(got.stored.includes('این کتاب به زبان فارسی است'));
    assert.equal(got.shown.replaceAll(' ', ''), got.stored.replaceAll(' ', ''));
    assert.ok(got.shown.includes('نسخه 1.0.15 از برنامه (Dorvo) در سال ۱۴۰۳'), got.shown);
    await page.keyboard.press('Control+f');
    await page.fill('#findInput', 'کودک');
    await page.waitForFunction(() => document.querySelector('#findCount').textContent === '۱ از ۱');
  }));
});

describe('opening', () => {
  const cases = [
    { name: 'missing.pdf', text: 'این فایل دیگر در دسترس نیست. شاید جابه‌جا یا پاک شده باشد.', ignore: /404/ },
    { name: 'not-a-pdf.pdf', text: 'این فایل PDF نیست یا آسیب دیده است.' },
  ];
  for (const c of cases) {
    test(`${c.name}: an alert, then home`, () => withReader(c.name, { ready: false, ignore: c.ignore }, async (page) => {
      await page.waitForSelector('.dlg .d-msg');
      assert.equal(await page.textContent('.dlg .d-msg'), c.text);
      await page.keyboard.press('Enter');
      await page.waitForSelector('#home.on');
      assert.equal(await page.isHidden('#loading'), true);
    }));
  }

  test('a password: wrong, then right', () => withReader('encrypted.pdf', { ready: false }, async (page) => {
    await page.waitForSelector('.dlg input[type=password]');
    assert.equal(await page.textContent('.dlg .d-title'), 'این فایل قفل است');
    assert.equal(await page.textContent('.dlg .d-error'), '');
    await page.fill('.dlg input', 'wrong');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.dlg .d-error')?.textContent);
    assert.equal(await page.textContent('.dlg .d-error'), 'گذرواژه نادرست است. لطفاً دوباره امتحان کنید.');
    await page.fill('.dlg input', 'secret');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.textLayer span');
    assert.match(await page.textContent('.textLayer'), /Opened with the password\./);
  }));

  test('a cancelled password shows nothing and goes home', () => withReader('encrypted.pdf', { ready: false }, async (page) => {
    await page.waitForSelector('.dlg input[type=password]');
    await page.click('.dlg .d-btn:first-child');
    await page.waitForSelector('#home.on');
    assert.equal(await page.locator('.dlg').count(), 0);
  }));
});

describe('reading state', () => {
  const cases = [
    { why: 'continuous: the saved spot of page 20', state: { page: 20, pages: 30, pos: 0.5 }, page: 20, pos: 0.5 },
    { why: 'single: page 20 whole', settings: { layout: 'single' }, state: { page: 20, pages: 30, pos: 0.5 }, page: 20, pos: 0 },
    { why: 'a page beyond the end is ignored', state: { page: 40, pages: 40, pos: 0.5 }, page: 1, pos: 0 },
    { why: 'resume switched off', settings: { resume: false }, state: { page: 20, pages: 30, pos: 0.5 }, page: 1, pos: 0 },
  ];
  for (const c of cases) {
    test(`resume: ${c.why}`, () => withReader('pages-30.pdf', c, async (page) => {
      await waitForPill(page, c.page);
      assert.ok(Math.abs((await posIn(page, c.page)) - c.pos) < 0.01);
      if (c.settings?.layout === 'single') {
        assert.deepEqual(await page.$$eval('#viewer .page', (pages) => pages.map((p) => p.dataset.pageNumber)), ['20']);
      }
    }));
  }

  test('the place is saved after a pause and found again on reopening', () => withReader('pages-30.pdf', {}, async (page) => {
    await page.evaluate(() => {
      const c = document.querySelector('#viewerContainer');
      const box = document.querySelector('.page[data-page-number="7"]');
      c.scrollTop = box.offsetTop + box.clientHeight / 4;
    });
    await page.waitForFunction((id) => JSON.parse(localStorage.getItem('dorvo.docs') || '{}')[id]?.page === 7, docId('pages-30.pdf'));
    const state = await storedState(page, 'pages-30.pdf');
    assert.deepEqual({ ...state, pos: undefined }, { page: 7, pages: 30, pos: undefined, marks: [] });
    // The bar may have slid away meanwhile, which moves the view's top edge.
    assert.ok(Math.abs(state.pos - (await posIn(page, 7))) < 0.002, String(state.pos));
    assert.ok(state.pos > 0.1 && state.pos < 0.3, String(state.pos));

    await page.reload();
    await page.waitForSelector('.textLayer span');
    await waitForPill(page, 7);
    assert.ok(Math.abs((await posIn(page, 7)) - state.pos) < 0.002);
  }));
});

describe('single layout', () => {
  // Each step and the page it leads to, from page 1.
  const steps = {
    'right to left': [
      ['key ArrowLeft', 2], ['key ArrowLeft', 3], ['key ArrowRight', 2], ['click flipLeft', 3], ['click flipRight', 2],
      ['wheel -150 0', 3], ['wheel 150 0', 2], ['wheel 0 150', 3], ['wheel 0 -150', 2],
      ['key PageDown', 3], ['key PageUp', 2], ['key Space', 3], ['key Shift+Space', 2], ['key End', 30], ['key Home', 1],
    ],
    'left to right': [
      ['key ArrowRight', 2], ['key ArrowLeft', 1], ['click flipRight', 2], ['click flipLeft', 1],
      ['wheel 150 0', 2], ['wheel -150 0', 1], ['wheel 0 150', 2], ['key End', 30], ['key ArrowRight', 30],
    ],
  };
  for (const [order, list] of Object.entries(steps)) {
    test(`${order}: keys, turn buttons and wheel`, () => withReader('pages-30.pdf', {
      settings: { layout: 'single', rtl: order === 'right to left' },
    }, async (page) => {
      const shown = () => page.$eval('#viewer .page', (p) => Number(p.dataset.pageNumber));
      const box = await page.locator('#viewerContainer').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (const [step, expected] of list) {
        const [kind, a, b] = step.split(' ');
        if (kind === 'key') await page.keyboard.press(a);
        if (kind === 'click') await page.click(`#${a}`);
        if (kind === 'wheel') await page.mouse.wheel(Number(a), Number(b));
        await page.waitForFunction((n) => document.querySelector('#viewer .page')?.dataset.pageNumber === String(n), expected)
          .catch(async () => assert.fail(`${step}: page ${await shown()}, expected ${expected}`));
      }
      // Going back is impossible on the first page and going on on the last.
      const ahead = order === 'right to left' ? '#flipLeft' : '#flipRight';
      const behind = order === 'right to left' ? '#flipRight' : '#flipLeft';
      assert.equal(await page.isDisabled(ahead), list.at(-1)[1] === 30);
      assert.equal(await page.isDisabled(behind), list.at(-1)[1] === 1);
    }));
  }

  test('continuous layout has no turn buttons', () => withReader('pages-30.pdf', {}, async (page) => {
    assert.deepEqual([await page.isHidden('#flipLeft'), await page.isHidden('#flipRight')], [true, true]);
  }));
});

describe('continuous layout', () => {
  // Where the view stands once it has come to rest: the pill's page and whether it is at an end.
  const settled = (page, n, end) => page.waitForFunction(([text, end]) => {
    const c = document.querySelector('#viewerContainer');
    const at = end ? c.scrollTop + c.clientHeight >= c.scrollHeight - 1 : c.scrollTop === 0;
    return at && document.querySelector('#pill').textContent === text;
  }, [`${fa(n)} از ${fa(LONG)}`, end], { timeout: 15_000 });

  test('one press of End goes to the last page, one of Home back to the first', () => withReader('long.pdf', {}, async (page) => {
    await page.keyboard.press('End');
    await settled(page, LONG, true).catch(async () => assert.fail(`End: at ${await pillPage(page)}`));
    await page.keyboard.press('Home');
    await settled(page, 1, false).catch(async () => assert.fail(`Home: at ${await pillPage(page)}`));
    assert.equal(await page.evaluate(() => document.querySelector('#bar').classList.contains('away')), false);
  }));

  test('reading on keeps the drawings of the pages near the view only, draws a page again on the way back and keeps the keys working', () => withReader('pages-30.pdf', {}, async (page) => {
    await page.click('.page[data-page-number="1"] .textLayer span');
    assert.ok(await page.evaluate(() => document.activeElement.classList.contains('textLayer')));
    for (let n = 2; n <= 16; n++) {
      await scrollToPage(page, n);
      await drawnAt(page, n);
    }
    const { drawn, inView } = await drawnPages(page);
    assert.ok(inView.every((p) => p.drawn), `pages in view not drawn: ${JSON.stringify(inView)}`);
    assert.ok(drawn.length <= Math.max(4, 2 * inView.length + 1), `drawings kept: ${drawn}`);
    assert.ok(!drawn.includes(2), `page 2 kept: ${drawn}`);
    // The focus left with page 1's text layer for the scroller, where the keys still scroll.
    assert.ok(await page.evaluate(() => document.querySelector('#viewerContainer').contains(document.activeElement)));
    const top = () => page.evaluate(() => document.querySelector('#viewerContainer').scrollTop);
    const before = await top();
    await page.keyboard.press('PageDown');
    await page.waitForFunction((was) => document.querySelector('#viewerContainer').scrollTop > was, before);
    await scrollToPage(page, 2);
    await drawnAt(page, 2);
  }));

  test('pages out of view let go of their decoded pictures, and draw them again when zoomed', () => withReader('pictures-8.pdf', { ready: false }, async (page) => {
    await page.waitForSelector('.page[data-page-number="8"]', { state: 'attached' });
    for (let n = 1; n <= 8; n++) {
      await scrollToPage(page, n);
      await drawnAt(page, n);
    }
    await page.waitForFunction(() => !document.querySelector('.page.loadingIcon')); // none being drawn
    // Pictures still held decoded: pdf.js holds a page's pictures as ImageBitmaps (VideoFrames where
    // the engine has an ImageDecoder), and closes them when it lets them go; a closed one has no width.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    let open = 0;
    for (const [type, width] of [['ImageBitmap', 'width'], ['VideoFrame', 'displayWidth']]) {
      const { result } = await cdp.send('Runtime.evaluate', { expression: `${type}.prototype` });
      const { objects } = await cdp.send('Runtime.queryObjects', { prototypeObjectId: result.objectId });
      const { result: count } = await cdp.send('Runtime.callFunctionOn', {
        objectId: objects.objectId, returnByValue: true, functionDeclaration: `function () { return this.filter((b) => b.${width} > 0).length; }`,
      });
      open += count.value;
    }
    const { drawn, inView } = await drawnPages(page);
    assert.ok(drawn.length > inView.length, `${drawn} drawn, ${inView.length} in view: none out of view to test`);
    assert.ok(open <= inView.length, `${open} pictures held decoded, ${inView.length} pages in view`);
    // A page that let go of its picture draws it again, in its colours, once zoomed.
    await scrollToPage(page, 6);
    await page.click('#barEnd .zoomgrp .ib:last-child');
    await page.waitForFunction(() => {
      const canvas = document.querySelector('.page[data-page-number="6"] .canvasWrapper canvas');
      if (!canvas?.width || canvas.closest('.page').classList.contains('loadingIcon')) return false;
      const ctx = canvas.getContext('2d');
      const at = (fx, fy) => [...ctx.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data.slice(0, 3)];
      const near = (rgb, want) => rgb.every((v, k) => Math.abs(v - want[k]) <= 12);
      return near(at(0.25, 0.25), [255, 0, 0]) && near(at(0.75, 0.75), [255, 255, 0]);
    }, null, { timeout: 15_000 });
  }));

  test('the text layers of the pages let go are not kept alive', () => withReader('pages-30.pdf', {}, async (page) => {
    const readOn = async (from, to) => {
      for (let n = from; n <= to; n++) {
        await scrollToPage(page, n);
        // A locator holds no handle that would keep the span alive.
        await page.locator(`.page[data-page-number="${n}"] .textLayer span`).first().waitFor();
      }
    };
    // Every text span the page's script can still reach, less those of the layers alive (a layer
    // also makes spans for empty pieces of text, which it never shows).
    const cdp = await page.context().newCDPSession(page);
    const everyOne = async (expression) => {
      const { result } = await cdp.send('Runtime.evaluate', { expression, awaitPromise: true });
      return (await cdp.send('Runtime.queryObjects', { prototypeObjectId: result.objectId })).objects.objectId;
    };
    const keptSpans = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const spans = await everyOne('HTMLSpanElement.prototype');
      const layers = await everyOne("import('/ui/readerstate.js').then(({ PDFJS }) => PDFJS.lib.TextLayer.prototype)");
      const { result } = await cdp.send('Runtime.callFunctionOn', {
        objectId: spans,
        arguments: [{ objectId: layers }],
        returnByValue: true,
        functionDeclaration: `function (layers) {
          const live = new Set(layers.flatMap((layer) => layer.textDivs));
          return this.filter((s) => s.getAttribute('role') === 'presentation' && !live.has(s)).length;
        }`,
      });
      return result.value;
    };
    await readOn(2, 9);
    const early = await keptSpans();
    await readOn(10, 23);
    const late = await keptSpans();
    assert.ok(late <= early, `text spans of layers let go: ${early} after 9 pages, ${late} after 23`);
    assert.ok(early <= 3, `text spans of layers let go: ${early}`);
  }));
});

describe('bookmarks and go to page', () => {
  async function goTo(page, typed) {
    await page.keyboard.press('Control+g');
    await page.fill('.dlg .d-field', typed);
    await page.keyboard.press('Enter');
  }

  test('go to page with Persian and Arabic-Indic digits; numbers outside the document', () => withReader('pages-30.pdf', {}, async (page) => {
    const ok = [['۲۵', 25], ['٧', 7], [' 12 ', 12]];
    for (const [typed, n] of ok) {
      await goTo(page, typed);
      await waitForPill(page, n);
      assert.equal(await page.locator('.dlg').count(), 0);
    }
    for (const typed of ['۰', '۳۱', 'abc', '']) {
      await goTo(page, typed);
      assert.equal(await page.textContent('.dlg .d-error'), '۱ تا ۳۰', typed);
      await page.keyboard.press('Escape');
    }
    assert.equal(await pillPage(page), 12);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'viewerContainer');
  }));

  test('the page pill opens go to page', () => withReader('pages-30.pdf', {}, async (page) => {
    await page.locator('#viewerContainer').evaluate((c) => { c.scrollTop += 200; });
    await page.waitForSelector('#pill.show.clickable');
    await page.click('#pill');
    await page.waitForSelector('.dlg .d-field');
    assert.equal(await page.textContent('.dlg .d-title'), 'رفتن به صفحه');
  }));

  test('marking pages, the list, removing and going to a mark', () => withReader('pages-30.pdf', {}, async (page) => {
    const markLabel = () => page.getAttribute('#barEnd .mark-btn', 'aria-label');
    const rows = () => page.locator('.bm-page').allTextContents();
    assert.equal(await markLabel(), 'نشانک گذاشتن روی این صفحه');
    await page.keyboard.press('Control+d');
    await page.waitForFunction(() => document.querySelector('#toasts').textContent.includes('نشانک گذاشته شد'));
    assert.equal(await markLabel(), 'برداشتن نشانک این صفحه');
    await goTo(page, '5');
    await waitForPill(page, 5);
    await page.click('#barEnd .mark-btn');
    await goTo(page, '12');
    await waitForPill(page, 12);
    assert.equal(await markLabel(), 'نشانک گذاشتن روی این صفحه');
    assert.deepEqual((await storedState(page, 'pages-30.pdf')).marks, [1, 5]);

    await page.click('#barEnd > .ib:last-child');
    await page.click('#menu .mi:has-text("نشانک‌ها")');
    assert.deepEqual(await rows(), ['صفحهٔ ۱', 'صفحهٔ ۵']);
    await page.click('.bm-row:first-child .bm-remove');
    assert.deepEqual(await rows(), ['صفحهٔ ۵']);
    assert.deepEqual((await storedState(page, 'pages-30.pdf')).marks, [5]);
    await page.click('.bm-row');
    await waitForPill(page, 5);
    assert.equal(await page.locator('.dlg').count(), 0);

    await page.click('#barEnd .mark-btn');
    await page.click('#barEnd > .ib:last-child');
    await page.click('#menu .mi:has-text("نشانک‌ها")');
    assert.equal(await page.textContent('.bm-empty'), 'هنوز روی هیچ صفحه‌ای نشانک نگذاشته‌اید.');
  }));
});

describe('pages for screen readers', () => {
  test("every page is named in the reader's language, and again when it changes", () => withReader('pages-30.pdf', {}, async (page) => {
    const labels = () => page.$$eval('#viewer .page', (pages) => pages.map((p) => p.getAttribute('aria-label')));
    const fa30 = await labels();
    assert.equal(fa30.length, 30);
    assert.equal(fa30[2], 'صفحهٔ ۳ از ۳۰');
    await page.evaluate(async () => {
      const { tell } = await import('/ui/pagebus.js');
      tell('setting', { key: 'language', value: 'en' });
    });
    await page.waitForFunction(() => document.querySelector('#viewer .page[data-page-number="30"]').getAttribute('aria-label') === 'Page 30 of 30');
    assert.equal((await labels())[2], 'Page 3 of 30');
  }));
});

describe('zoom and the bar', () => {
  const label = async (page) => faNumber(await page.textContent('#zoomPct'));

  test('fitting on resize, the menu, the buttons and Ctrl+wheel', () => withReader('pages-30.pdf', {}, async (page) => {
    const fitted = await label(page);
    await page.setViewportSize({ width: 620, height: 760 });
    await page.waitForFunction((was) => document.querySelector('#zoomPct').textContent !== was, fa(fitted) + '٪');
    assert.ok((await label(page)) < fitted);
    await page.setViewportSize({ width: 1100, height: 760 });

    await page.click('#zoomPct');
    await page.click('#menu .mi:has-text("اندازهٔ واقعی")');
    assert.equal(await page.textContent('#zoomPct'), '۱۰۰٪');
    await page.click('#barEnd .zoomgrp .ib:last-child');
    assert.equal(await page.textContent('#zoomPct'), '۱۱۰٪');
    const box = await page.locator('#viewerContainer').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => document.querySelector('#zoomPct').textContent !== '۱۱۰٪');
    assert.ok((await label(page)) > 110);
  }));

  // Scrolls the pages, lets the scroll event run and answers where page 1 was on the screen
  // right after the scroll and after the bar has moved.
  const scrollBy = (page, dy) => page.evaluate(async (dy) => {
    const c = document.querySelector('#viewerContainer');
    const first = document.querySelector('.page');
    c.scrollTop += dy;
    const before = first.getBoundingClientRect().top;
    // A frame's scroll events are delivered before its animation callbacks.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return { before, after: first.getBoundingClientRect().top, away: document.querySelector('#bar').classList.contains('away') };
  }, dy);

  test('the bar slides away while scrolling down and back when scrolling up; the pages stay put', () => withReader('pages-30.pdf', {}, async (page) => {
    const down = await scrollBy(page, 400);
    assert.equal(down.away, true);
    assert.equal(down.after, down.before);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('bar-away')), true);
    const up = await scrollBy(page, -50);
    assert.equal(up.away, false);
    assert.equal(up.after, up.before);
  }));

  test('after Settings the bar is shown and slides as before', () => withReader('pages-30.pdf', {}, async (page) => {
    // The bar slides away while the menu it opened is still open; Settings is chosen from there.
    await page.click('#barEnd > .ib:last-child');
    assert.equal((await scrollBy(page, 400)).away, true);
    await page.click('#menu .mi:nth-last-child(2)');
    await page.waitForSelector('#settings.on');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#reader.on');
    assert.equal(await page.evaluate(() => document.querySelector('#bar').classList.contains('away')), false);
    const down = await scrollBy(page, 400);
    assert.equal(down.away, true);
    assert.equal(down.after, down.before);
    const up = await scrollBy(page, -50);
    assert.equal(up.away, false);
    assert.equal(up.after, up.before);
  }));

  test('the bar stays while the find bar is open', () => withReader('pages-30.pdf', {}, async (page) => {
    await page.keyboard.press('Control+f');
    assert.equal((await scrollBy(page, 400)).away, false);
  }));
});

describe('with the host', () => {
  const settings = {
    language: 'fa', layout: 'continuous', resume: true, pageNum: true, handle: true, autoHide: true,
    goTo: true, bookmarks: true, search: true, select: true, links: true, edit: false,
  };
  const doc = { token: 't1', path: 'C:\\Docs\\links.pdf', name: 'links.pdf', size: 1, id: 'b'.repeat(40), state: { page: 0 }, folder: '' };
  const host = (links) => ({
    'app:state': { value: { version: '1.0.0', settings: { ...settings, links }, dataDir: 'D', initial: doc.path } },
    'recents:list': { value: [] },
    'doc:open': { value: doc },
  });

  async function withHost(links, fn) {
    const { page, errors, close } = await openPage(browser, server.origin, { host: host(links) });
    try {
      await page.waitForSelector('.annotationLayer a[data-url^="mailto:"]');
      await fn(page);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
  const sent = (page, channel) => page.evaluate((name) => window.sent.filter((m) => m.c === name).map((m) => m.a), channel);
  const menu = (page) => page.locator('#menu .mi-label').allTextContents();

  for (const links of [true, false]) {
    test(`links ${links ? 'on' : 'off'}: clicks and the right-click menu`, () => withHost(links, async (page) => {
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
      await page.click('.annotationLayer a[data-url^="https:"]');
      await page.waitForTimeout(100);
      assert.deepEqual(await sent(page, 'app:link'), links ? [['https://example.org/page']] : []);
      assert.equal(new URL(page.url()).pathname, '/ui/index.html');

      await page.click('.annotationLayer a[data-url^="mailto:"]', { button: 'right' });
      assert.deepEqual(await menu(page), links ? ['فرستادن ایمیل', 'کپی نشانی ایمیل'] : ['کپی نشانی ایمیل']);
      await page.click('#menu .mi:last-child');
      await page.waitForSelector('.toast');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'some one@example.org');

      await page.click('.annotationLayer a[data-url^="https:"]', { button: 'right' });
      assert.deepEqual(await menu(page), links ? ['باز کردن پیوند', 'کپی پیوند'] : ['کپی پیوند']);
    }));
  }

  test('the display stays awake while reading, and closing sends the reading state', () => withHost(true, async (page) => {
    await page.waitForFunction(() => window.sent.some((m) => m.c === 'win:awake'));
    await page.click('#btnBack');
    await page.waitForSelector('#home.on');
    const asked = await page.evaluate(() => window.sent.map((m) => [m.c, m.a]).filter(([c]) => /^(win:awake|doc:state|doc:close)$/.test(c)));
    assert.deepEqual(asked, [
      ['win:awake', [true]],
      ['doc:state', [doc.id, { page: 1, pages: 1, pos: 0, marks: [] }]],
      ['win:awake', [false]],
      ['doc:close', []],
    ]);
  }));
});
