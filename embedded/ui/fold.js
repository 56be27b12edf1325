// One folding of Persian text for find. A Persian reader types and a file stores the same word in
// several ways: Arabic or Persian yeh, kaf and heh, any of three digit sets, with marks or without,
// and a zero-width non-joiner kept, dropped or turned into a space. Query and page text are folded
// alike, so one comparison covers every mix of these forms.

const SAME = new Map([
  ['\u064A', '\u06CC'], ['\u0649', '\u06CC'], // Arabic yeh and alef maksura: Persian yeh
  ['\u0643', '\u06A9'], // Arabic kaf: Persian kaf
  ['\u06C1', '\u0647'], ['\u06BE', '\u0647'], ['\u06D5', '\u0647'], // heh goal, doachashmee, ae: heh
]);
for (let d = 0; d < 10; d++) {
  SAME.set(String.fromCharCode(0x0660 + d), String(d));
  SAME.set(String.fromCharCode(0x06F0 + d), String(d));
}

// Marks and the kashida only decorate a letter; the non-joiner only changes its shape.
const IGNORED = /[\p{M}\u0640\u200C]/u;
const DECORATION = /[\p{M}\u0640]/u;
const ARABIC_SCRIPT = /[\u0600-\u06FF]/;

// The folded text and, for each of its characters, the index of the character it came from.
export function foldText(text) {
  let folded = '';
  const from = new Uint32Array(text.length);
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (IGNORED.test(ch)) continue;
    from[folded.length] = i;
    folded += SAME.get(ch) ?? ch;
  }
  return { text: folded, from: from.subarray(0, folded.length) };
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');

// Text extraction may put spaces around punctuation, as pdf.js's own matching allows for too.
const word = (text) => [...text].map((ch) => (/\p{P}/u.test(ch) ? `[ ]*${escape(ch)}[ ]*` : escape(ch))).join('');

// The regular expression source that finds the query in folded text, or '' when nothing is left to
// find. In a Persian query every gap (spaces or a non-joiner) may stand for a space or for nothing,
// each gap on its own; elsewhere a gap is one or more spaces.
export function queryPattern(query) {
  const persian = ARABIC_SCRIPT.test(query);
  const words = query.split(persian ? /[\s\u200C]+/ : /\s+/).map((w) => foldText(w).text).filter(Boolean);
  const pattern = words.map(word).join(persian ? '[ ]*' : '[ ]+');
  return pattern.replace(/^(\[ \]\*)+|(\[ \]\*)+$/g, '');
}

// The span of the original text behind a match in its folded form, with the marks that follow
// the last letter.
export function originalSpan(text, from, index, length) {
  const start = from[index];
  let end = from[index + length - 1] + 1;
  while (end < text.length && DECORATION.test(text[end])) end++;
  return { index: start, length: end - start };
}
