// The find bar over pdf.js's find controller, with Persian-aware matching.
import { S, $, T } from './core.js';
import { foldText, originalSpan, queryPattern } from './fold.js';
import { R, PDFJS, scroller } from './readerstate.js';
import { showBar } from './scrolling.js';

const TYPING_MS = 220;
const MANY = 1000;
let typingTimer = 0;
let lastText = null;  // the text of the last search run
let lastState = null; // pdf.js's last find state

// pdf.js's find controller compares its query and page text through our folding (fold.js) instead
// of its own matching; matches are handed back in the page text's own positions, so pdf.js counts,
// highlights and steps through them as usual.
export function foldMatches(find) {
  const pages = []; // page index -> the page text pdf.js gave and its folded form
  let pattern = null;
  find.match = (query, content, index) => {
    if (pattern?.query !== query) pattern = { query, source: queryPattern(query) };
    if (!pattern.source) return [];
    let page = pages[index];
    if (page?.content !== content) page = pages[index] = { content, folded: foldText(content) };
    const { text, from } = page.folded;
    const found = [];
    for (const m of text.matchAll(new RegExp(pattern.source, 'gi'))) {
      found.push(originalSpan(content, from, m.index, m[0].length));
    }
    return found;
  };
  return find;
}

export function openFind(text) {
  if (!S.settings.search || !R.doc) return;
  showBar(true);
  const bar = $('findbar');
  const input = $('findInput');
  bar.hidden = false;
  if (text != null) {
    input.value = text;
    search();
  }
  input.focus();
  input.select();
}

export function closeFind() {
  clearTimeout(typingTimer);
  const bar = $('findbar');
  const wasOpen = !bar.hidden;
  bar.hidden = true;
  lastText = null;
  setCount('');
  R.bus?.dispatch('findbarclose', { source: null });
  if (wasOpen) scroller().focus({ preventScroll: true });
}

// Runs the field's search; the same text again goes on to the next (or previous) match.
function search(previous = false) {
  clearTimeout(typingTimer);
  if (!R.bus) return;
  const text = $('findInput').value;
  const blank = !text.trim();
  const again = text === lastText;
  lastText = blank ? null : text;
  if (blank) setCount('');
  R.bus.dispatch('find', {
    source: null,
    type: again ? 'again' : '',
    query: text.trim(),
    caseSensitive: false,
    entireWord: false,
    highlightAll: true,
    findPrevious: previous,
    matchDiacritics: false,
  });
}

function setCount(text) {
  $('findCount').textContent = text;
}

function showCount({ current, total }) {
  const { FindState } = PDFJS.ui;
  if (lastText === null) setCount('');
  else if (total > MANY) setCount(T('find.many', { n: MANY }));
  else if (total > 0 && current > 0) setCount(T('find.count', { c: current, t: total }));
  else setCount(T(lastState === FindState.PENDING ? 'find.busy' : 'find.none'));
}

// The find controller's events, for the viewer's listener group.
export function listenFind(bus, signal) {
  bus.on('updatefindcontrolstate', (e) => {
    lastState = e.state;
    showCount(e.matchesCount);
  }, { signal });
  bus.on('updatefindmatchescount', (e) => showCount(e.matchesCount), { signal });
}

export function initFind() {
  const input = $('findInput');
  input.addEventListener('input', () => {
    clearTimeout(typingTimer);
    typingTimer = setTimeout(() => search(), TYPING_MS);
  });
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    search(e.shiftKey);
  });
  $('findPrev').addEventListener('click', () => search(true));
  $('findNext').addEventListener('click', () => search(false));
  $('findClose').addEventListener('click', closeFind);
}
