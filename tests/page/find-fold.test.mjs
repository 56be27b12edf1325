// The folding behind find, on texts no fixture producer writes: non-joiners kept in the page text,
// marks after the last letter, Latin gaps. Each row: page text, query, the original spans found.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { foldText, originalSpan, queryPattern } from '../../embedded/ui/fold.js';

function find(text, query) {
  const source = queryPattern(query);
  if (!source) return [];
  const { text: folded, from } = foldText(text);
  return [...folded.matchAll(new RegExp(source, 'gi'))]
    .map((m) => originalSpan(text, from, m.index, m[0].length))
    .map(({ index, length }) => text.slice(index, index + length));
}

const ZWNJ = '\u200c';
const cases = [
  { text: `پاسخ${ZWNJ}گوی مردم`, query: 'پاسخ گوی', found: [`پاسخ${ZWNJ}گوی`], why: 'a space typed for a kept non-joiner' },
  { text: `پاسخ${ZWNJ}گوی مردم`, query: 'پاسخگوی', found: [`پاسخ${ZWNJ}گوی`] },
  { text: `کتاب${ZWNJ}ها و کتاب ها و کتابها`, query: `کتاب${ZWNJ}ها`, found: [`کتاب${ZWNJ}ها`, 'کتاب ها', 'کتابها'] },
  { text: 'كتابِ خوبً است', query: 'کتاب خوب', found: ['كتابِ خوبً'], why: 'marks after the last letter are part of the match' },
  { text: 'شمارهٔ ۱۲ و ١٢ و 12', query: '12', found: ['۱۲', '١٢', '12'] },
  { text: 'جـــلسه ساعت ۱۷:۰۰', query: 'جلسه ساعت 17:00', found: ['جـــلسه ساعت ۱۷:۰۰'], why: 'kashida' },
  { text: 'one  two onetwo', query: 'one two', found: ['one  two'], why: 'a Latin gap needs a space' },
  { text: 'a.b axb', query: 'a.b', found: ['a.b'], why: 'a query is text, not a pattern' },
  { text: 'ساعت 17 : 00 و (۱۲)', query: '۱۷:۰۰ و (12)', found: ['17 : 00 و (۱۲)'], why: 'spaces around punctuation' },
  { text: 'پایان.', query: '.پایان.', found: [] },
  { text: 'پایان. بعد', query: 'پایان. ', found: ['پایان.'], why: 'no spaces at the ends of a match' },
  { text: 'سلام', query: `${ZWNJ}\u064b `, found: [], why: 'nothing left to find' },
];

test('folded matching finds every form and answers the original spans', () => {
  for (const c of cases) assert.deepEqual(find(c.text, c.query), c.found, `${c.query} in ${c.text} ${c.why || ''}`);
});
