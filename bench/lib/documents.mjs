// Documents the benchmarks open, made on the spot (the same bytes on every run): a 300-page text
// PDF with Persian lines in screen order and a 2-page one like it, an image-heavy PDF of about
// 40 MB, and one of 1 GB.
import { execFileSync } from 'node:child_process';
import {
  closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, renameSync, rmSync, writeFileSync, writeSync,
} from 'node:fs';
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
export async function makeTextDocument(path, pages = PAGES) {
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
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage([595, 842]);
    const names = fonts.map((copy) => page.node.newFontDictionary(copy.font.name, copy.font.ref));
    for (let line = 0; line < 24; line++) {
      const words = Array.from({ length: 7 }, () => WORDS[Math.floor(next() * WORDS.length)]);
      if (n === pages && line === 12) words[3] = TARGET;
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

// A scanned-looking page: A4 at 300 dpi, a JPEG of about 3 MB, different for each n.
const SCAN = { width: 2480, height: 3508 };
function scanJpeg(work, n) {
  const jpeg = join(work, `${n}.jpg`);
  execFileSync('convert', ['-seed', String(n), '-size', `${SCAN.width}x${SCAN.height}`,
    `plasma:${n % 2 ? 'red-blue' : 'yellow-green'}`, '-quality', '92', jpeg]);
  return readFileSync(jpeg);
}

function withWorkFolder(use) {
  const work = mkdtempSync(join(tmpdir(), 'dorvo-bench-img-'));
  try {
    return use(work);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// Scanned-looking pages: a distinct JPEG on each of 14 pages.
export async function makeImageDocument(path) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const jpegs = withWorkFolder((work) => Array.from({ length: 14 }, (_, i) => scanJpeg(work, i + 1)));
  for (const [i, jpeg] of jpegs.entries()) {
    const image = await doc.embedJpg(jpeg);
    const page = doc.addPage([595, 842]);
    page.drawImage(image, { x: 0, y: 0, width: 595, height: 842 });
    page.drawText(`Page ${i + 1}`, { x: 40, y: 40, size: 14, font });
  }
  writeFileSync(path, await doc.save());
}

// 1 GB: just under the 1 GiB the program opens at most.
export const LARGE_BYTES = 1e9;

// Scanned-looking pages until the file passes 1 GB, each page with an image object of its own
// (the bytes of eight JPEGs taking turns) and a line of Helvetica. Written by hand piece by piece,
// with a classic cross-reference table, so the file is never whole in memory; under another name
// until it is complete, so a broken run leaves nothing that would be taken for it.
export function makeLargeDocument(path) {
  const jpegs = withWorkFolder((work) => Array.from({ length: 8 }, (_, i) => scanJpeg(work, 101 + i)));
  const partial = `${path}.part`;
  const fd = openSync(partial, 'w');
  const offsets = [];  // by object number
  let at = 0;
  const write = (data) => {
    const bytes = typeof data === 'string' ? Buffer.from(data, 'latin1') : data;
    for (let done = 0; done < bytes.length;) done += writeSync(fd, bytes, done);
    at += bytes.length;
  };
  const object = (n, ...parts) => {
    offsets[n] = at;
    write(`${n} 0 obj\n`);
    for (const part of parts) write(part);
    write('\nendobj\n');
  };
  const stream = (n, dict, bytes) => object(n, `<< ${dict} /Length ${bytes.length} >>\nstream\n`, bytes, '\nendstream');
  try {
    write('%PDF-1.7\n%\xE2\xE3\xCF\xD3\n');
    // 1 the catalog, 2 the page tree (written last, once the pages are counted), 3 the font.
    object(1, '<< /Type /Catalog /Pages 2 0 R >>');
    object(3, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
    const kids = [];
    for (let n = 1; at < LARGE_BYTES; n++) {
      const [page, content, image] = [1, 2, 3].map((k) => 3 * n + k);
      kids.push(`${page} 0 R`);
      object(page, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] ',
        `/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 ${image} 0 R >> >> /Contents ${content} 0 R >>`);
      stream(content, '', Buffer.from(`q 595 0 0 842 0 0 cm /Im1 Do Q BT /F1 14 Tf 40 40 Td (Page ${n} of a large document) Tj ET`));
      stream(image, `/Type /XObject /Subtype /Image /Width ${SCAN.width} /Height ${SCAN.height} /ColorSpace /DeviceRGB `
        + '/BitsPerComponent 8 /Filter /DCTDecode', jpegs[n % jpegs.length]);
    }
    object(2, `<< /Type /Pages /Count ${kids.length} /Kids [${kids.join(' ')}] >>`);
    const xref = at;
    // Each entry is exactly 20 bytes: ten digits of offset, generation, kind, space and newline.
    write(`xref\n0 ${offsets.length}\n0000000000 65535 f \n`);
    for (let n = 1; n < offsets.length; n++) write(`${String(offsets[n]).padStart(10, '0')} 00000 n \n`);
    write(`trailer\n<< /Size ${offsets.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  } finally {
    closeSync(fd);
  }
  renameSync(partial, path);
}

// Made once per folder and kept, since the image documents take a minute to draw. The large one
// only when asked for.
export async function benchDocuments(folder, { large = false } = {}) {
  const small = join(folder, 'text-2.pdf');
  const text = join(folder, 'text-300.pdf');
  const images = join(folder, 'images-40mb.pdf');
  const big = join(folder, 'large-1gb.pdf');
  mkdirSync(folder, { recursive: true });
  if (!existsSync(small)) await makeTextDocument(small, 2);
  if (!existsSync(text)) await makeTextDocument(text);
  if (!existsSync(images)) await makeImageDocument(images);
  if (large && !existsSync(big)) makeLargeDocument(big);
  return { small, text, images, ...(large && { large: big }) };
}
