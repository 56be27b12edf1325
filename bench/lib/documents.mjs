// Documents the benchmarks open, made on the spot (the same bytes on every run): a 300-page text
// PDF with Persian lines in screen order, and an image-heavy PDF of about 40 MB.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import fontkit from '@pdf-lib/fontkit';
import {
  PDFDocument, StandardFonts, beginText, endText, setFontAndSize, setTextMatrix, showText,
} from 'pdf-lib';

export const PAGES = 300;
export const TARGET = 'دانشمند';  // only on the last page

const WORDS = ['این', 'کتاب', 'به', 'زبان', 'فارسی', 'است', 'ما', 'هر', 'روز', 'درس', 'میخوانیم', 'متن',
  'صفحه', 'جستجو', 'سلام', 'دنیا', 'مردم', 'شهر', 'بزرگ', 'خانه', 'پدر', 'مادر', 'آب', 'نان', 'راه'];
const LATIN = 'The quick brown fox jumps over the lazy dog while the reader keeps its place on every page';

// ---- The document ----

function findFont() {
  const debian = '/usr/share/fonts/truetype/farsiweb/nazli.ttf';
  if (existsSync(debian)) return debian;
  const file = execFileSync('fc-match', ['-f', '%{file}', 'Nazli'], { encoding: 'utf8' }).trim();
  if (!/nazli\.ttf$/i.test(file)) throw new Error('the Nazli font is missing: apt-get install fonts-farsiweb');
  return file;
}

// Each letter's first presentation form, its isolated one: enough for text stored glyph by glyph.
const isolated = new Map();
for (let cp = 0xFEFC; cp >= 0xFB50; cp--) {
  const letter = String.fromCodePoint(cp).normalize('NFKC');
  if (letter.length === 1 && (cp < 0xFE00 || cp >= 0xFE70)) isolated.set(letter, String.fromCodePoint(cp));
}

// The same pseudo-random lines on every run.
function random(seed) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

// Persian lines in screen order, one glyph per piece with two font copies taking turns (so pdf.js
// keeps the glyphs apart, as it does for producers that store text so), and English lines as they are.
export async function makeTextDocument(path) {
  const doc = await PDFDocument.create();
  doc.registerFontkit(fontkit);
  const bytes = await readFile(findFont());
  const fonts = [];
  for (const tag of ['BENCHA', 'BENCHB']) {
    const font = await doc.embedFont(bytes, { subset: true, customName: `${tag}+Nazli` });
    fonts.push({ font, glyphs: new Map() });
  }
  // Code and width of a glyph in one font copy, worked out once.
  const glyph = (copy, g) => {
    if (!copy.glyphs.has(g)) copy.glyphs.set(g, { hex: copy.font.encodeText(g), width: copy.font.widthOfTextAtSize(g, 1) });
    return copy.glyphs.get(g);
  };
  const latin = await doc.embedFont(StandardFonts.Helvetica);
  const next = random(7);
  const size = 11;
  for (let n = 1; n <= PAGES; n++) {
    const page = doc.addPage([595, 842]);
    const names = fonts.map((copy) => page.node.newFontDictionary(copy.font.name, copy.font.ref));
    for (let line = 0; line < 24; line++) {
      const words = Array.from({ length: 7 }, () => WORDS[Math.floor(next() * WORDS.length)]);
      if (n === PAGES && line === 12) words[3] = TARGET;
      const pieces = [...words.join(' ')].reverse().map((c, i) => glyph(fonts[i % 2], isolated.get(c) ?? c));
      let x = 555 - size * pieces.reduce((w, p) => w + p.width, 0);
      const y = 800 - line * 17;
      const ops = [beginText()];
      pieces.forEach((p, i) => {
        ops.push(setFontAndSize(names[i % 2], size), setTextMatrix(1, 0, 0, 1, x, y), showText(p.hex));
        x += size * p.width;
      });
      ops.push(endText());
      page.pushOperators(...ops);
    }
    for (let line = 0; line < 20; line++) {
      page.drawText(`${n}.${line + 1} ${LATIN}`, { x: 40, y: 380 - line * 17, size: 10, font: latin });
    }
  }
  writeFileSync(path, await doc.save());
}

// Scanned-looking pages: A4 at 300 dpi, a distinct JPEG of about 3 MB on each of 14 pages.
export async function makeImageDocument(path) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const work = mkdtempSync(join(tmpdir(), 'dorvo-bench-img-'));
  try {
    for (let n = 1; n <= 14; n++) {
      const jpeg = join(work, `${n}.jpg`);
      execFileSync('convert', ['-seed', String(n), '-size', '2480x3508', `plasma:${n % 2 ? 'red-blue' : 'yellow-green'}`,
        '-quality', '92', jpeg]);
      const image = await doc.embedJpg(readFileSync(jpeg));
      const page = doc.addPage([595, 842]);
      page.drawImage(image, { x: 0, y: 0, width: 595, height: 842 });
      page.drawText(`Page ${n}`, { x: 40, y: 40, size: 14, font });
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  writeFileSync(path, await doc.save());
}

// Made once per folder and kept, since the image document takes a minute to draw.
export async function benchDocuments(folder) {
  const text = join(folder, 'text-300.pdf');
  const images = join(folder, 'images-40mb.pdf');
  mkdirSync(folder, { recursive: true });
  if (!existsSync(text)) await makeTextDocument(text);
  if (!existsSync(images)) await makeImageDocument(images);
  return { text, images };
}
