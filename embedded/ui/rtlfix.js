// Repairs Persian and Arabic text that a PDF stores one presentation-form glyph per text item, in
// screen order (left to right). pdf.js hands such text back as stored, so it cannot be found,
// selected or copied. The repair only reorders items within their own slots and merges glyphs of
// one word, so the text layer and the find controller, which both count items, stay in step.
// Pure logic over pdf.js objects: no other page module is needed.

const RTL_CHAR = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC]/;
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

const PAGE_MARK = Symbol.for('dorvo.rtlfix');

const isRtl = (item) => RTL_CHAR.test(item.str);
const isLtr = (item) => LTR_CHAR.test(item.str) && !RTL_CHAR.test(item.str);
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
  for (const line of splitLines(items)) {
    let content;
    try {
      content = repairLine(line.map((slot) => items[slot]));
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
function repairLine(line) {
  if (!line.some(isRtl) || !line.every(isFlat)) return null;
  if (!isScreenOrder(line)) return null;

  const hasEOL = line.some((item) => item.hasEOL);
  const empties = line.filter(isEmpty).map((item) => ({ ...item, hasEOL: false }));
  const sorted = line.filter((item) => !isEmpty(item))
    .map((item) => ({ ...item, hasEOL: false }))
    .sort((a, b) => x(b) - x(a));

  // English words and numbers were reversed with the rest: turn their runs back.
  const ltr = new Set();
  for (let i = 0; i < sorted.length; i++) {
    if (!isLtr(sorted[i])) continue;
    let end = i;
    while (end + 1 < sorted.length) {
      const next = sorted[end + 1];
      if (isLtr(next)) end++;
      else if (JOINERS.has(next.str) && end + 2 < sorted.length && isLtr(sorted[end + 2])) end += 2;
      else break;
    }
    const run = sorted.slice(i, end + 1).reverse();
    sorted.splice(i, run.length, ...run);
    for (const item of run) ltr.add(item);
    i = end;
  }

  // Brackets and quotes were drawn mirrored.
  for (let i = 0; i < sorted.length; i++) {
    const mirror = MIRROR[sorted[i].str];
    if (mirror && !ltr.has(sorted[i])) sorted[i] = { ...sorted[i], str: mirror };
  }

  const words = [];
  let word = null;
  for (const item of sorted) {
    if (word && !ltr.has(word) && !ltr.has(item) && sameWord(word, item)) {
      merge(word, item);
    } else {
      word = item;
      words.push(word);
    }
  }

  const content = words.concat(empties);
  content[content.length - 1].hasEOL = hasEOL;
  return content;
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
  const text = filled.map((item) => item.str).join('');
  return count(text, RTL_CHARS) > count(text, LATIN_LETTERS);
}

// b follows a in reading order: both are Arabic-script letters of one size, side by side.
function sameWord(a, b) {
  if (!WORD.test(a.str) || !WORD.test(b.str)) return false;
  if (NOT_A_WORD.test(a.str) || NOT_A_WORD.test(b.str)) return false;
  const h = Math.abs(a.transform[3]) || 10;
  if (Math.abs(a.transform[5] - b.transform[5]) > 0.1 * h) return false;
  if (Math.abs(a.transform[0] - b.transform[0]) > 0.05 * h) return false;
  const gap = x(a) - (x(b) + b.width);
  return gap > -0.5 * h && gap < 0.3 * h;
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
