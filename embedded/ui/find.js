// The find bar over pdf.js's find controller, with Persian-aware queries.
import { S, $, T } from './core.js';
import { R, PDFJS, scroller } from './readerstate.js';
import { showBar } from './scrolling.js';

const TYPING_MS = 220;
const MANY = 1000;
let typingTimer = 0;
let lastText = null;  // the text of the last search run
let lastState = null; // pdf.js's last find state

// Persian text is typed and stored in several ways: with or without zero-width non-joiners, with
// spaces in their place, and with Persian or Arabic yeh and kaf. A query with Arabic-script letters
// becomes every such variant; pdf.js then finds any of them.
export function findQuery(text) {
  const query = text.trim();
  if (!/[\u0600-\u06FF]/.test(query)) return query;
  const forms = [
    query,
    query.replace(/\u200C/g, ''),
    query.replace(/\u200C/g, ' '),
    query.replace(/[\s\u200C]/g, ''),
  ];
  const arabic = forms.map((q) => q.replace(/\u06CC/g, '\u064A').replace(/\u06A9/g, '\u0643'));
  const persian = forms.map((q) => q.replace(/\u064A/g, '\u06CC').replace(/\u0643/g, '\u06A9'));
  const variants = [...new Set([...forms, ...arabic, ...persian].filter(Boolean))];
  // Descending, as pdf.js sorts them itself, so that "next" keeps its direction.
  return variants.length > 1 ? variants.sort().reverse() : query;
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
    query: blank ? '' : findQuery(text),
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
