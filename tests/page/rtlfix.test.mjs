// The right-to-left text repair, in node: fixItems on tables of text items, the stream wrappers on
// fake pages, and real pdf.js text from the fixture PDFs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { fixDocument, fixItems, fixPage } from '../../embedded/ui/rtlfix.js';
// The worker's ligature order; pdf.js runs its worker in this thread under node.
import '../../embedded/ui/ligatures.js';

// pdf.js 6 is built for node 22; node 20 lacks only this for text extraction.
Promise.withResolvers ??= function () {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
};
const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');

const fixtures = new URL('../fixtures/', import.meta.url);
const standardFontDataUrl = fileURLToPath(new URL('../../node_modules/pdfjs-dist/standard_fonts/', import.meta.url));

// A text item as pdf.js gives it.
function at(str, x, { y = 700, size = 10, width = 6 * [...str].length, hasEOL = false } = {}) {
  return {
    str,
    dir: /[\u0600-\u06FF\uFB50-\uFEFC]/.test(str) ? 'rtl' : 'ltr',
    width,
    height: size,
    transform: [size, 0, 0, size, x, y],
    fontName: 'g_d0_f1',
    hasEOL,
  };
}

// Items side by side from left to right, as a screen-order producer stores them; pdf.js puts the
// end of line on the last one.
function row(strs, { x = 100, y = 700, eol = true } = {}) {
  const items = [];
  for (const str of strs) {
    items.push(at(str, x, { y }));
    x += items.at(-1).width;
  }
  if (eol) items.at(-1).hasEOL = true;
  return items;
}

const strs = (items) => items.map((item) => item.str);
const nfkc = (items) => items.map((item) => ({ ...item, str: item.str.normalize('NFKC') }));

test('screen-order lines come out in reading order', async (t) => {
  const cases = [
    ['a word of shaped glyphs', ['ﺏ', 'ﺎ', 'ﺘ', 'ﮐ'], ['کتاب']],
    ['words and spaces, with a lam-alef', ['ﺖ', 'ﺳ', 'ﺍ', ' ', 'ﻡ', 'ﻼ', 'ﺳ'], ['سلام', ' ', 'است']],
    ['a version number in pieces',
      ['د', 'ر', 'ا', 'د', ' ', '1', '.', '0', '.', '15', ' ', 'ه', 'خ', 'س', 'ن'],
      ['نسخه', ' ', '1', '.', '0', '.', '15', ' ', 'دارد']],
    ['brackets around Persian are mirrored',
      ['(', 'م', 'و', 'د', ' ', 'د', 'ل', 'ج', ')', ' ', 'ب', 'ا', 'ت', 'ک'],
      ['کتاب', ' ', '(', 'جلد', ' ', 'دوم', ')']],
    ['English words between brackets',
      ['ه', 'د', 'ا', 'م', 'آ', ' ', '(', 'Dorvo', ' ', 'Reader', ')', ' ', 'ه', 'م', 'ا', 'ن', 'ر', 'ب'],
      ['برنامه', ' ', '(', 'Dorvo', ' ', 'Reader', ')', ' ', 'آماده']],
    ['Persian digits', ['۳۰', ' ', 'ز', 'ا', ' ', '۱۲', ' ', 'ه', 'ح', 'ف', 'ص'],
      ['صفحه', ' ', '۱۲', ' ', 'از', ' ', '۳۰']],
    ['a time with a colon', ['10', ':', '30', ' ', 'ت', 'ع', 'ا', 'س'], ['ساعت', ' ', '10', ':', '30']],
    // Spaced numbers read right to left in a Persian line, so their stored order is reversed.
    ['numbers joined by more than one separator', ['20', ' ', '-', ' ', '10', ' ', 'ز', 'ا'],
      ['از', ' ', '10', ' ', '-', ' ', '20']],
    ['guillemets', ['«', 'ب', 'ا', 'ت', 'ک', '»'], ['«', 'کتاب', '»']],
    ['one Persian item and a number', ['۲', ' ', 'صفحه'], ['صفحه', ' ', '۲']],
    ['an Arabic comma is not part of the word', ['،', 'ب', 'ا', 'ت', 'ک'], ['کتاب', '،']],
    ['a glyph that carries a zero-width non-joiner', ['د', 'و', 'ش', 'ی\u200C', 'م'], ['می\u200Cشود']],
  ];
  for (const [name, stored, expected] of cases) {
    await t.test(name, () => {
      const items = row(stored);
      const before = structuredClone(items);
      const fixed = fixItems(items);
      assert.deepEqual(strs(fixed), expected);
      assert.equal(fixed.filter((item) => item.hasEOL).length, 1);
      assert.equal(fixed.at(-1).hasEOL, true);
      assert.deepEqual(items, before, 'the given items are not changed');
    });
  }
});

test('a merged word covers its glyphs', () => {
  const glyphs = [at('ﺏ', 100, { width: 10 }), at('ﺎ', 110, { width: 5 }), at('ﺘ', 115, { width: 7 }),
    at('ﮐ', 122, { width: 8, hasEOL: true })];
  const [word, ...rest] = fixItems(glyphs);
  assert.equal(rest.length, 0);
  assert.equal(word.str, 'کتاب');
  assert.deepEqual(word.transform, [10, 0, 0, 10, 100, 700]);
  assert.equal(word.width, 30);
  assert.equal(word.dir, 'rtl');
  assert.equal(word.hasEOL, true);
});

test('glyphs that do not belong together stay apart', async (t) => {
  const base = () => [at('ب', 100), at('ا', 106, { hasEOL: true })];
  const cases = [
    ['another font size', (g) => { g[0].transform = [12, 0, 0, 12, 100, 700]; }],
    ['another baseline', (g) => { g[0].transform = [10, 0, 0, 10, 100, 702]; }],
    ['a gap', (g) => { g[1].transform = [10, 0, 0, 10, 109, 700]; }],
    ['too much overlap', (g) => { g[1].transform = [10, 0, 0, 10, 101, 700]; }],
    ['a Persian digit', (g) => { g[1].str = 'ا۱'; }],
  ];
  for (const [name, change] of cases) {
    await t.test(name, () => {
      const glyphs = base();
      change(glyphs);
      assert.equal(fixItems(glyphs).length, 2);
    });
  }
  await t.test('another font of the same size', () => {
    const glyphs = base();
    glyphs[1].fontName = 'g_d0_f2';
    assert.deepEqual(strs(fixItems(glyphs)), ['اب']);
  });
});

test('lines that are not in screen order are left alone', async (t) => {
  const rotated = row(['ب', 'ا', 'ت', 'ک']);
  rotated[2].transform = [0, 10, -10, 0, 112, 700];
  const mirrored = row(['ب', 'ا', 'ت', 'ک']);
  mirrored[0].transform = [-10, 0, 0, 10, 100, 700];
  const cases = [
    ['reading order from a word processor', [at('این', 300), at(' ', 295), at('کتاب', 260, { hasEOL: true })]],
    ['one Persian item and more Latin letters', row(['فصل', 'Page', ' ', '2'])],
    ['a rotated item in the line', rotated],
    ['a mirrored item in the line', mirrored],
    ['no right-to-left text', row(['Hello', ' ', 'world'])],
    ['a single Persian item', [at('سلام', 100, { hasEOL: true })]],
    ['one Persian item with text going left',
      [at('صفحه', 200), at(' ', 195), at('(', 190), at('2', 184), at(')', 178, { hasEOL: true })]],
    ['one Persian item after an empty one', [{ ...at('', 100), width: 0 }, at('سلام', 100, { hasEOL: true })]],
    ['more steps left than right', [at('الف', 100), at('ب', 200), at('پ', 150), at('ت', 50)]],
  ];
  for (const [name, items] of cases) {
    await t.test(name, () => {
      assert.deepEqual(fixItems(items), items);
    });
  }
});

test('presentation forms become plain letters where the order is kept', async (t) => {
  const cases = [
    ['a reading-order line', [at('ﺳﻼﻡ', 300), at(' ', 290), at('ﺍﺳﺖ', 260, { hasEOL: true })]],
    ['a rotated line', row(['ﺖ', 'ﺳ', 'ﺍ']).map((item) => ({ ...item, transform: [0, 10, -10, 0, 50, item.transform[4]] }))],
  ];
  for (const [name, items] of cases) {
    await t.test(name, () => {
      assert.deepEqual(fixItems(items), nfkc(items));
    });
  }
});

test('lines are told apart by end-of-line marks and baselines', async (t) => {
  // «کتاب ۲» in screen order, the number raised.
  const raised = (rise) => {
    const items = row(['۲', ' ', 'ب', 'ا', 'ت', 'ک']);
    items[0].transform = [10, 0, 0, 10, 100, 700 + rise];
    return items;
  };
  const cases = [
    ['an end of line ends it on the same baseline',
      [...row(['ب', 'ا'], { x: 100 }), ...row(['د', 'ر'], { x: 112 })], ['اب', 'رد']],
    ['a raised item within 0.4 of the height belongs to it', raised(4), ['کتاب', ' ', '۲']],
    ['an item raised further starts a new line', raised(5), ['۲', 'کتاب', ' ']],
  ];
  for (const [name, items, expected] of cases) {
    await t.test(name, () => {
      assert.deepEqual(strs(fixItems(items)), expected);
    });
  }
});

test('markers and empty items keep their places', () => {
  const begin = { type: 'beginMarkedContentProps', id: 'p1', tag: 'Span' };
  const end = { type: 'endMarkedContent' };
  const [b, a, t, k] = row(['ﺏ', 'ﺎ', 'ﺘ', 'ﮐ']);
  // pdf.js gives empty items odd places; they belong to the line they are in.
  const blank = { ...at('', 112, { y: 690 }), width: 0 };
  const next = at('د', 100, { y: 680, hasEOL: true });
  const fixed = fixItems([begin, b, a, end, blank, t, k, next]);
  assert.deepEqual(fixed.map((item) => [item.type ?? item.str, !!item.hasEOL]), [
    ['beginMarkedContentProps', false], ['کتاب', false], ['', true], ['endMarkedContent', false], ['د', true],
  ]);
  assert.equal(fixed[0], begin);
  assert.equal(fixed[3], end);
});

test('a line that fails to repair stays as it was, the others are repaired', () => {
  const broken = row(['ب', 'ا']);
  Object.defineProperty(broken[0], 'width', { get() { throw new Error('bad item'); }, enumerable: true });
  const good = row(['ب', 'ا'], { y: 650 });
  const fixed = fixItems([...broken, ...good]);
  assert.equal(fixed[0], broken[0]);
  assert.equal(fixed[1], broken[1]);
  assert.deepEqual(strs(fixed), ['ب', 'ا', 'اب']);
});

// A page whose text stream hands out the given chunks, then ends or fails; with hang set it never
// delivers anything.
function fakePage(chunks, { fail, hang } = {}) {
  const seen = { calls: [], cancelled: undefined };
  const page = {
    streamTextContent(params) {
      seen.calls.push(params);
      let next = 0;
      return new ReadableStream({
        pull(controller) {
          if (hang) return new Promise(() => {});
          if (next < chunks.length) controller.enqueue(chunks[next++]);
          else if (fail) controller.error(fail);
          else controller.close();
        },
        cancel(reason) { seen.cancelled = reason; },
      });
    },
  };
  return { page, seen };
}

async function readAll(stream) {
  const chunks = [];
  for (const reader = stream.getReader(); ;) {
    const { value, done } = await reader.read();
    if (done) return chunks;
    chunks.push(value);
  }
}

test('the page text stream delivers the repaired content as one chunk', async () => {
  const glyphs = row(['ﺏ', 'ﺎ', 'ﺘ', 'ﮐ']);
  const { page, seen } = fakePage([
    { items: glyphs.slice(0, 2), styles: { f1: { fontFamily: 'serif' } }, lang: null },
    { items: glyphs.slice(2), styles: { f2: { fontFamily: 'sans-serif' } }, lang: 'fa' },
    { items: [], styles: {}, lang: 'en' },
  ]);
  assert.equal(fixPage(page), page);
  const params = { includeMarkedContent: true };
  const chunks = await readAll(page.streamTextContent(params));
  assert.deepEqual(seen.calls, [params]);
  assert.equal(chunks.length, 1);
  assert.deepEqual(strs(chunks[0].items), ['کتاب']);
  assert.deepEqual(Object.keys(chunks[0].styles), ['f1', 'f2']);
  assert.equal(chunks[0].lang, 'fa');
});

test('failing and cancelling pass through the wrapped stream', async (t) => {
  await t.test('a failure of the page stream', async () => {
    const failure = new Error('worker gone');
    const { page } = fakePage([{ items: row(['ب']), styles: {}, lang: null }], { fail: failure });
    fixPage(page);
    await assert.rejects(readAll(page.streamTextContent()), failure);
  });
  await t.test('cancelling', async () => {
    const { page, seen } = fakePage([], { hang: true });
    fixPage(page);
    await page.streamTextContent().cancel('closed');
    assert.equal(seen.cancelled, 'closed');
  });
});

test('pages are wrapped once, through the document', async () => {
  const { page } = fakePage([{ items: row(['ﺏ', 'ﺎ']), styles: {}, lang: null }]);
  const calls = [];
  const doc = { getPage(n) { calls.push(n); return Promise.resolve(page); } };
  assert.equal(fixDocument(doc), doc);
  const first = await doc.getPage(3);
  const wrapped = first.streamTextContent;
  assert.equal(await doc.getPage(3), page);
  assert.equal(page.streamTextContent, wrapped, 'a second wrapper would replace the stream again');
  assert.deepEqual(calls, [3, 3]);
  assert.deepEqual(strs((await readAll(page.streamTextContent()))[0].items), ['اب']);
});

// ---------------------------------------------------------------------------------------------
// Real pdf.js text from the fixtures

// Runs fn on the opened fixture and closes it afterwards.
async function withPdf(name, options, fn) {
  const data = new Uint8Array(await readFile(new URL(name, fixtures)));
  const task = pdfjs.getDocument({ data, standardFontDataUrl, verbosity: 0, ...options });
  try {
    return await fn(await task.promise);
  } finally {
    await task.destroy();
  }
}

// The page's text as pdf.js's find controller builds it.
const textOf = (items) => items.map((item) => (item.str ?? '') + (item.hasEOL ? '\n' : '')).join('');
const linesOf = (items) => textOf(items).split('\n').filter((line) => line.trim());

test('screen-order fixtures read in reading order', async (t) => {
  const cases = [
    ['rtl-screen-order.pdf', [
      'این کتاب به زبان فارسی است',
      'متن این صفحه جستجو میشود',
      'ما هر روز درس میخوانیم',
      'سلام دنیا',
      'كتاب علي',
    ]],
    ['rtl-mixed.pdf', [
      'نسخه 1.0.15 از برنامه (Dorvo Reader) منتشر شد',
      'صفحه ۱۲ از ۳۰',
      'کتاب (جلد دوم) در ۲۴۰ صفحه',
      'ساعت 10:30 تا 12:45 [ویژه]',
    ]],
    ['rtl-rotated.pdf', ['این متن افقی است']],
  ];
  for (const [name, expected] of cases) {
    await t.test(name, async () => {
      await withPdf(name, {}, async (pdf) => {
        // As the find controller asks for it.
        const options = { disableNormalization: true };
        const stored = textOf((await (await pdf.getPage(1)).getTextContent(options)).items);
        const page = await fixDocument(pdf).getPage(1);
        const lines = linesOf((await page.getTextContent(options)).items);
        for (const line of expected) {
          assert.ok(lines.includes(line), `${line} in ${JSON.stringify(lines)}`);
          assert.ok(!stored.includes(line), 'the stored text is not readable as it is');
        }
      });
    });
  }
});

// LibreOffice writes the lam-alef ligature as one glyph for two letters, draws a tanwin on its own
// and cuts lines into runs at non-joiners and around Latin words and numbers; the other file is in
// screen order in a font without a width table.
test('lines from LibreOffice and from a font without widths read as typed', async (t) => {
  const cases = [
    ['find-libreoffice.pdf', [
      ['بالا کلاس اعلام مسئولان', 'اصلاً لطفاً سلام به همه', 'پاسخ\u200Cگوی پرسش PDF نسخه 1403 کتاب\u200Cها'],
      ['سال ۱۴۰۳ در Dorvo Reader می\u200Cخواهیم', 'جلسه ساعت 17:00 در کلاس بالا', 'گزارش رئیس مسئولان ٢۴ صفحه'],
    ]],
    // A glyph that only ever starts a word on the page shows no width of its own, so the gap
    // before the next word stays unknown there («زبانهر», «راپورتما»).
    ['find-no-widths.pdf', [[
      'گزارش رئیس سیستم', 'پرسش و پاسخ شش1403', 'کلاس بالا است', 'دبیر زبانهر روز در دشت بود', 'راپورتما را دید',
    ]]],
  ];
  for (const [name, pages] of cases) {
    await t.test(name, async () => {
      await withPdf(name, {}, async (pdf) => {
        fixDocument(pdf);
        for (const [i, expected] of pages.entries()) {
          const page = await pdf.getPage(i + 1);
          const options = { disableNormalization: true };
          const lines = linesOf((await page.getTextContent(options)).items).map((line) => line.normalize('NFKC'));
          assert.deepEqual(lines, expected, `page ${i + 1}`);
        }
      });
    });
  }
});

test('a rotated line keeps its stored order', async () => {
  await withPdf('rtl-rotated.pdf', {}, async (pdf) => {
    const { items } = await (await pdf.getPage(1)).getTextContent({ disableNormalization: true });
    const rotated = items.filter((item) => item.transform[1] !== 0);
    assert.ok(rotated.length > 10);
    const fixed = fixItems(items);
    assert.deepEqual(fixed.filter((item) => item.transform[1] !== 0), nfkc(rotated));
  });
});

test('a word-processor document keeps its reading order', async (t) => {
  await withPdf('rtl-reading-order.pdf', {}, async (pdf) => {
    // pdf.js drops the spaces at the ends of LibreOffice's runs: they come back, nothing moves.
    await t.test('page 1 keeps its order and gets its spaces back', async () => {
      const { items } = await (await pdf.getPage(1)).getTextContent({ includeMarkedContent: true, disableNormalization: true });
      assert.ok(linesOf(items).includes('این کتاب به زبان فارسی است'));
      assert.ok(linesOf(items).includes('نسخه1.0.15از برنامه (Dorvo) در سال۱۴۰۳'));
      const fixed = fixItems(items);
      assert.deepEqual(fixed.map((item) => item.str?.trimEnd()), items.map((item) => item.str?.trimEnd()));
      assert.deepEqual(linesOf(fixed), ['این کتاب به زبان فارسی است', 'کودک یک کتاب دارد',
        'نسخه 1.0.15 از برنامه (Dorvo) در سال ۱۴۰۳']);
    });
    // LibreOffice draws the part after a zero-width non-joiner first, as a run of its own.
    await t.test('the runs around a non-joiner are put in order', async () => {
      const page = await pdf.getPage(2);
      const options = { disableNormalization: true };
      const { items } = await page.getTextContent(options);
      assert.ok(!linesOf(items).includes('متن این صفحه جستجو میشود'));
      assert.deepEqual(linesOf(fixItems(items)), ['متن این صفحه جستجو میشود']);
      // The text layer asks with markers; its text items must match the find controller's.
      const withMarkers = (await page.getTextContent({ ...options, includeMarkedContent: true })).items;
      assert.ok(withMarkers.some((item) => item.type));
      assert.deepEqual(strs(fixItems(withMarkers).filter((item) => !item.type)), strs(fixItems(items)));
    });
  });
});

test('the other fixtures hold what their README says', async (t) => {
  await t.test('encrypted.pdf needs its password', async () => {
    await assert.rejects(withPdf('encrypted.pdf', {}, () => {}), { name: 'PasswordException' });
    await withPdf('encrypted.pdf', { password: 'secret' }, async (pdf) => {
      const lines = linesOf((await (await fixDocument(pdf).getPage(1)).getTextContent()).items);
      assert.deepEqual(lines, ['Opened with the password.', 'این سند رمز دارد']);
    });
  });
  await t.test('pages-30.pdf has a numbered text on every page', async () => {
    await withPdf('pages-30.pdf', {}, async (pdf) => {
      fixDocument(pdf);
      assert.equal(pdf.numPages, 30);
      for (const n of [1, 17, 30]) {
        const text = textOf((await (await pdf.getPage(n)).getTextContent()).items);
        const persian = String(n).replace(/\d/g, (d) => String.fromCharCode(0x06F0 + Number(d)));
        assert.ok(text.includes(`Page ${n} of 30`), text);
        assert.ok(text.includes(`صفحه ${persian} از ۳۰`), text);
      }
    });
  });
});
