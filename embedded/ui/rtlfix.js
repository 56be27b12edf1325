// Repairs Persian and Arabic text that a PDF stores one presentation-form glyph per text item, in
// screen order (left to right). pdf.js hands such text back as stored, so it cannot be found,
// selected or copied. The repair only reorders items within their own slots and merges glyphs of
// one word, so the text layer and the find controller, which both count items, stay in step.
// Some producers (LibreOffice among them) write a right-to-left line as runs in reading order but
// cut at every zero-width non-joiner and around Latin words and numbers, and hand the runs over in
// another order: such lines are put back in order too, with the spaces and non-joiners pdf.js
// dropped between the runs. Pure logic over pdf.js objects: no other page module is needed.

const RTL_CHAR = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC]/;
// Arabic-Indic and Persian digits lie in the right-to-left block but are written left to right.
const RTL_LETTER = /(?![\u0660-\u0669\u06F0-\u06F9])[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC]/;
const SHAPED_CHAR = /[\uFB50-\uFDFF\uFE70-\uFEFC]/;
const LTR_CHAR = /[A-Za-z\u00C0-\u024F0-9\u0660-\u0669\u06F0-\u06F9]/;
const LATIN_LETTERS = /[A-Za-z\u00C0-\u024F]/g;
const RTL_CHARS = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC]/g;
const JOINERS = new Set([' ', '.', ',', ':', '/', '-', '+', '%', '\u066B', '\u066C', '_', '@', '#']);
// Arabic-script letters and marks (marks are "inherited" by script, hence the extensions).
const WORD = /^[\p{Script_Extensions=Arabic}\u200C\u200D]+$/u;
const NOT_A_WORD = /[\u060C\u061B\u061F\u066A\u066B\u066C\u06D4\u06F0-\u06F9\u0660-\u0669]/;
const MIRROR = {
  '(': ')', ')': '(', '[': ']', ']': '[', '{': '}', '}': '{', '<': '>', '>': '<', '«': '»', '»': '«',
};

// A mark that pdf.js separated from its letter by a space (it was drawn on its own).
const LOOSE_MARK = /[ ]+(?=\p{M})/gu;
const ARABIC_LETTER_END = /\p{Script=Arabic}$/u;
const ARABIC_LETTER_START = /^\p{Script=Arabic}/u;
const ZWNJ = '\u200C';
// The narrowest gap between words, in font heights: fonts' spaces are a quarter of it or wider.
const WORD_GAP = 0.15;

const PAGE_MARK = Symbol.for('dorvo.rtlfix');

const isRtl = (item) => RTL_LETTER.test(item.str);
const isLtr = (item) => LTR_CHAR.test(item.str) && !RTL_LETTER.test(item.str);
const isEmpty = (item) => item.str === '';
const x = (item) => item.transform[4];
const isFlat = (item) => {
  if (isEmpty(item)) return true;
  const t = item.transform;
  return !!t && t[1] === 0 && t[2] === 0 && t[0] > 0;
};
const count = (text, re) => (text.match(re) || []).length;

// Wraps the document's page getter so every page's text comes out repaired.
export function fixDocument(pdf) {
  const getPage = pdf.getPage;
  pdf.getPage = (...args) => getPage.apply(pdf, args).then(fixPage);
  return pdf;
}

// Replaces the page's text-content stream by one that delivers the whole repaired content as one
// chunk. getTextContent reads through streamTextContent, so both are covered.
export function fixPage(page) {
  if (page[PAGE_MARK]) return page;
  Object.defineProperty(page, PAGE_MARK, { value: true });
  const stream = page.streamTextContent;
  page.streamTextContent = function (...args) {
    return repairedStream(stream.apply(this, args));
  };
  return page;
}

function repairedStream(source) {
  const reader = source.getReader();
  let cancelled = false;
  return new ReadableStream({
    // Lines can span chunks, so everything is read before anything is repaired.
    async pull(controller) {
      const items = [];
      const styles = Object.create(null);
      let lang = null;
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        lang ??= value.lang;
        Object.assign(styles, value.styles);
        for (const item of value.items) items.push(item);
      }
      if (cancelled) return;
      controller.enqueue({ items: fixItems(items), styles, lang });
      controller.close();
    },
    cancel(reason) {
      cancelled = true;
      return reader.cancel(reason);
    },
  });
}

// Returns the items with screen-order lines put in reading order, glyphs of one word merged and
// presentation forms turned into plain letters. The given items are not changed.
export function fixItems(items) {
  const out = items.slice();
  const removed = new Set();
  const lines = splitLines(items);
  const widths = glyphWidths(lines.map((line) => line.map((slot) => items[slot])));
  for (const line of lines) {
    let content;
    try {
      content = repairLine(line.map((slot) => items[slot]), widths);
    } catch {
      continue; // a line that cannot be repaired stays as it was
    }
    if (!content) continue;
    line.forEach((slot, k) => {
      if (k < content.length) out[slot] = content[k];
      else removed.add(slot);
    });
  }
  const result = [];
  out.forEach((item, slot) => {
    if (removed.has(slot)) return;
    if (typeof item.str === 'string' && SHAPED_CHAR.test(item.str)) {
      item = { ...item, str: item.str.normalize('NFKC') };
    }
    if (typeof item.str === 'string' && RTL_CHAR.test(item.str) && LOOSE_MARK.test(item.str)) {
      item = { ...item, str: item.str.replace(LOOSE_MARK, '') };
    }
    result.push(item);
  });
  return result;
}

// Groups the slots of text items (markers have no str) into lines by baseline.
function splitLines(items) {
  const lines = [];
  let line = null;
  let y0 = 0;
  let h = 0;
  let prev = null;
  items.forEach((item, slot) => {
    if (typeof item.str !== 'string') return;
    const sameLine = line && !prev.hasEOL &&
      (isEmpty(item) || !item.transform || Math.abs(item.transform[5] - y0) <= 0.4 * h);
    if (sameLine) {
      line.push(slot);
    } else {
      line = [slot];
      lines.push(line);
      const t = item.transform;
      y0 = t ? t[5] : NaN;
      h = (t && Math.abs(t[3])) || item.height || 10;
    }
    prev = item;
  });
  return lines;
}

// The new content of one line's slots, or null when the line is left alone.
function repairLine(line, widths) {
  if (!line.some(isRtl) || !line.every(isFlat)) return null;
  const screen = isScreenOrder(line);
  const filled = line.filter((item) => !isEmpty(item));
  const { order, sorted, ltr } = readingOrder(filled);
  if (!screen && !isRunsLine(filled, order)) return null;
  if (screen && hasFalseWidths(filled)) placeGlyphs(sorted, widths);

  const hasEOL = line.some((item) => item.hasEOL);
  const empties = line.filter(isEmpty).map((item) => ({ ...item, hasEOL: false }));

  let words = sorted;
  if (screen) {
    // Brackets and quotes were drawn mirrored.
    for (let i = 0; i < sorted.length; i++) {
      const mirror = MIRROR[sorted[i].str];
      if (mirror && !ltr.has(sorted[i])) sorted[i] = { ...sorted[i], str: mirror };
    }
    words = [];
    let word = null;
    for (const item of sorted) {
      if (word && !ltr.has(word) && !ltr.has(item) && sameWord(word, item)) {
        merge(word, item);
      } else {
        word = item;
        words.push(word);
      }
    }
  }
  markGaps(words, ltr, !screen);
  if (!screen && order.every((item, i) => item === filled[i] && item.str === sorted[i].str)) return null;

  const content = words.concat(empties);
  content[content.length - 1].hasEOL = hasEOL;
  return content;
}

// The line's text items from right to left, with the runs of English words and numbers turned
// back to read left to right: `order` holds the given items, `sorted` copies of them without
// end-of-line marks, and `ltr` the copies that belong to such runs.
function readingOrder(filled) {
  const order = filled.slice().sort((a, b) => x(b) - x(a));
  const runs = new Set();
  for (let i = 0; i < order.length; i++) {
    if (!isLtr(order[i])) continue;
    let end = i;
    while (end + 1 < order.length) {
      const next = order[end + 1];
      if (isLtr(next)) end++;
      else if (JOINERS.has(next.str) && end + 2 < order.length && isLtr(order[end + 2])) end += 2;
      else break;
    }
    const run = order.slice(i, end + 1).reverse();
    order.splice(i, run.length, ...run);
    for (const item of run) runs.add(item);
    i = end;
  }
  const sorted = order.map((item) => ({ ...item, hasEOL: false }));
  const ltr = new Set(sorted.filter((item, i) => runs.has(order[i])));
  return { order, sorted, ltr };
}

// A line cut into runs that are each in reading order, maybe handed over out of order: the runs
// lie side by side as one typeset line (no large gaps, no overlaps) and it is mostly right-to-left
// text.
function isRunsLine(filled, order) {
  if (filled.length < 2) return false;
  const h = lineHeight(filled);
  for (let i = 1; i < order.length; i++) {
    const [left, right] = x(order[i]) < x(order[i - 1]) ? [order[i], order[i - 1]] : [order[i - 1], order[i]];
    const gap = x(right) - (x(left) + left.width);
    if (gap < -0.3 * h || gap > 3 * h) return false;
  }
  return mostlyRtl(filled);
}

const lineHeight = (items) => Math.max(...items.map((item) => Math.abs(item.transform[3]))) || 10;

function mostlyRtl(items) {
  const text = items.map((item) => item.str).join('');
  return count(text, RTL_CHARS) > count(text, LATIN_LETTERS);
}

// pdf.js drops the spaces at the ends of a run, so words of neighbouring runs would run together:
// a gap of a space's width between neighbours gets a space. Right-to-left runs that touch were cut
// at a zero-width non-joiner, which only survives outside the text; it is put back between
// letters. A run of English words and numbers counts as one piece towards its neighbours.
function markGaps(words, ltr, runs) {
  const h = lineHeight(words);
  const right = (item) => x(item) + item.width;
  const pieces = [];
  for (const item of words) {
    const last = pieces.at(-1);
    if (last && ltr.has(item) && ltr.has(last.items.at(-1))) {
      last.items.push(item);
      last.left = Math.min(last.left, x(item));
      last.right = Math.max(last.right, right(item));
    } else {
      pieces.push({ items: [item], left: x(item), right: right(item) });
    }
  }
  const space = (a, b, gap, letters) => {
    if (/\s$/.test(a.str) || /^\s/.test(b.str)) return;
    if (gap >= WORD_GAP * h) a.str += ' ';
    else if (letters && gap > -0.1 * h && ARABIC_LETTER_END.test(a.str) && ARABIC_LETTER_START.test(b.str)) a.str += ZWNJ;
  };
  pieces.forEach((piece, i) => {
    const { items } = piece;
    for (let k = 1; k < items.length; k++) space(items[k - 1], items[k], x(items[k]) - right(items[k - 1]), false);
    const next = pieces[i + 1];
    if (next) space(items.at(-1), next.items[0], piece.left - next.right, runs && !ltr.has(items[0]) && !ltr.has(next.items[0]));
  });
}

// ---- Fonts without a width table ----
// Such a font advances every glyph by one default width while the producer places each glyph at
// its true position, so pdf.js's widths overlap the next glyph, glue glyphs across word gaps into
// one item and put spaces inside words. The true widths are learnt from the page: the distance
// from a glyph to its right-hand neighbour (the letter read before it) is its width, plus a word
// gap only where it can start a word. Medial and final forms join the letter before, so their
// distances are exact; initial and isolated forms share the width of their medial and final twins.

// Over half of a line's glyphs, and at least three, run into their right-hand neighbours by a
// fifth of the height.
function hasFalseWidths(filled) {
  const byX = filled.slice().sort((a, b) => x(a) - x(b));
  const h = lineHeight(filled);
  let overlaps = 0;
  for (let i = 1; i < byX.length; i++) {
    if (x(byX[i]) < x(byX[i - 1]) + byX[i - 1].width - 0.2 * h) overlaps++;
  }
  return overlaps >= 3 && overlaps * 2 > byX.length - 1;
}

// Per screen-order line of such a font: its items left to right, each with the place of its last
// drawn glyph (pdf.js advanced the glyphs before it by their real distances), that glyph and the
// distance to the next item.
function glyphRuns(filled) {
  const byX = filled.slice().sort((a, b) => x(a) - x(b));
  const counts = new Map();
  for (const item of byX) {
    if ([...item.str.trim()].length === 1) counts.set(item.width, (counts.get(item.width) || 0) + 1);
  }
  const advance = [...counts].sort((a, b) => b[1] - a[1])[0]?.[0] ?? 0;
  return byX.map((item, i) => {
    const chars = [...item.str.replace(/\s/g, '')];
    const glyph = isLtr(item) ? chars.at(-1) : chars[0];
    const lastX = x(item) + item.width - advance;
    const next = byX[i + 1];
    return { item, glyph, lastX, distance: next ? x(next) - lastX : null };
  });
}

// The smallest distance seen after each glyph in the page's lines of such fonts.
function glyphWidths(lines) {
  const widths = new Map();
  for (const line of lines) {
    try {
      const filled = line.filter((item) => !isEmpty(item));
      if (!filled.some(isRtl) || !filled.every(isFlat) || !isScreenOrder(line) || !hasFalseWidths(filled)) continue;
      for (const { glyph, distance } of glyphRuns(filled)) {
        if (glyph && distance !== null && !(widths.get(glyph) <= distance)) widths.set(glyph, distance);
      }
    } catch {
      // a line that cannot be measured teaches nothing; repairing it fails on its own
    }
  }
  return widths;
}

// A presentation form's place among its letter's forms: 0 isolated, 1 final, 2 initial, 3 medial.
function formIndex(cp) {
  const base = String.fromCodePoint(cp).normalize('NFKC');
  let k = 0;
  while (k < 3 && String.fromCodePoint(cp - k - 1).normalize('NFKC') === base) k++;
  return k;
}

// The gap before a glyph read after its right-hand neighbour.
function gapBefore(glyph, distance, widths) {
  if (!SHAPED_CHAR.test(glyph)) return Math.max(0, distance - (widths.get(glyph) ?? distance));
  const cp = glyph.codePointAt(0);
  const k = formIndex(cp);
  if (k === 1 || k === 3) return 0; // joined to the letter before
  const twin = String.fromCodePoint(cp + 1);
  const sameLetter = twin.normalize('NFKC') === glyph.normalize('NFKC');
  const width = Math.min(widths.get(glyph) ?? distance, (sameLetter && widths.get(twin)) ?? distance);
  return Math.max(0, distance - width);
}

// Gives the items of such a line their true widths, up to the next glyph less any word gap, and
// drops the spaces pdf.js put inside them.
function placeGlyphs(sorted, widths) {
  for (const { item, glyph, lastX, distance } of glyphRuns(sorted)) {
    if (RTL_LETTER.test(item.str)) item.str = item.str.replace(/ /g, '');
    if (distance === null) {
      const own = widths.get(glyph);
      if (own !== undefined) item.width = lastX - x(item) + own;
      continue;
    }
    item.width = lastX - x(item) + distance - gapBefore(glyph, distance, widths);
  }
}

// Reading-order lines have right-to-left items with falling x. A line with at most one such item
// is screen order only when it runs left to right and is mostly right-to-left text.
function isScreenOrder(line) {
  let up = 0;
  let down = 0;
  let last = null;
  for (const item of line) {
    if (!isRtl(item)) continue;
    if (last) {
      if (x(item) > x(last)) up++;
      else if (x(item) < x(last)) down++;
    }
    last = item;
  }
  if (up > down) return true;
  if (up > 0 || down > 0) return false;
  const filled = line.filter((item) => !isEmpty(item));
  if (filled.length < 2) return false;
  for (let i = 1; i < filled.length; i++) {
    if (x(filled[i]) < x(filled[i - 1])) return false;
  }
  return mostlyRtl(filled);
}

// b follows a in reading order: both are Arabic-script letters of one size, side by side.
function sameWord(a, b) {
  if (!WORD.test(a.str) || !WORD.test(b.str)) return false;
  if (NOT_A_WORD.test(a.str) || NOT_A_WORD.test(b.str)) return false;
  const h = Math.abs(a.transform[3]) || 10;
  if (Math.abs(a.transform[5] - b.transform[5]) > 0.1 * h) return false;
  if (Math.abs(a.transform[0] - b.transform[0]) > 0.05 * h) return false;
  const gap = x(a) - (x(b) + b.width);
  return gap > -0.5 * h && gap < WORD_GAP * h;
}

function merge(a, b) {
  const left = Math.min(x(a), x(b));
  const right = Math.max(x(a) + a.width, x(b) + b.width);
  a.str += b.str;
  a.transform = a.transform.slice();
  a.transform[4] = left;
  a.width = right - left;
  a.dir = 'rtl';
}
