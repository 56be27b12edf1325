// The document's outline in the side panel: a tree of its entries that folds open and shut, the
// section being read marked, a click or Enter jumps to the entry's place. Titles stored in
// presentation forms or in screen order are put right with the text repair's own rules.
import { el, isFa } from './core.js';
import { icon } from './icons.js';
import { fixItems } from './rtlfix.js';
import { R } from './readerstate.js';
import { openOutside } from './links.js';

const SHAPED = /[\uFB50-\uFDFF\uFE70-\uFEFC]/u;
const LETTER = /^\p{Script=Arabic}+$/u;

// Where a presentation form stands in its letter's word: 0 alone, 1 at the end, 2 at the start,
// 3 inside. Unicode keeps the forms of one letter side by side in that order.
function joiningForm(ch) {
  const base = ch.normalize('NFKC');
  const cp = ch.codePointAt(0);
  let first = cp;
  while (first > 0xFB50 && String.fromCodePoint(first - 1).normalize('NFKC') === base) first--;
  return cp - first;
}

// Words of shaped letters whose first letter is an end form (or whose last one a start form) were
// stored backwards, as screen-order producers store them.
function storedBackwards(text) {
  let backwards = 0;
  let forwards = 0;
  for (const word of text.match(/[\uFB50-\uFDFF\uFE70-\uFEFC]{2,}/gu) || []) {
    const letters = [...word].filter((ch) => LETTER.test(ch.normalize('NFKC')));
    if (letters.length < 2) continue;
    const first = joiningForm(letters[0]);
    const last = joiningForm(letters[letters.length - 1]);
    if (first === 1 || first === 3 || last === 2 || last === 3) backwards++;
    else if (first === 2 || last === 1) forwards++;
  }
  return backwards > forwards;
}

const glyph = (str, x) => ({ str, dir: 'ltr', width: 1, height: 1, transform: [1, 0, 0, 1, x, 0], hasEOL: false });

// A title as the reader reads it: a backwards title goes to the repair as one line of glyphs laid
// left to right, any other as one item (which only loses its presentation forms).
export function titleText(raw) {
  const text = String(raw ?? '').replace(/[\s\u0000-\u001f]+/g, ' ').trim();
  if (!SHAPED.test(text)) return text;
  const items = storedBackwards(text) ? [...text].map(glyph) : [glyph(text, 0)];
  return fixItems(items).map((item) => item.str).join('');
}

// ---- The tree ----

const O = {
  pdf: null,
  box: null,
  nodes: [],      // every entry in document order: { item, level, parent, kids, el, page, open }
  marked: null,
  onJump: null,
};

const explicitDest = async (pdf, dest) => (typeof dest === 'string' ? pdf.getDestination(dest) : dest);

async function destPage(pdf, explicit) {
  if (!Array.isArray(explicit)) return null;
  const [ref] = explicit;
  if (Number.isInteger(ref)) return ref + 1;
  if (ref && typeof ref === 'object') return (await pdf.getPageIndex(ref)) + 1;
  return null;
}

function entry(node) {
  const item = el('div', 'ol-item');
  item.setAttribute('role', 'treeitem');
  item.setAttribute('aria-level', String(node.level));
  item.tabIndex = -1;
  const row = el('div', 'ol-row');
  row.style.setProperty('--level', String(node.level - 1));
  const twist = el('span', 'ol-twist', node.kids.length ? icon('right', 18) : '');
  const title = el('span', 'ol-title');
  title.dir = 'auto';
  title.textContent = titleText(node.item.title);
  item.setAttribute('aria-label', title.textContent);
  row.append(twist, title);
  item.append(row);
  if (node.kids.length) {
    const group = el('div', 'ol-group');
    group.setAttribute('role', 'group');
    for (const kid of node.kids) group.append(kid.el);
    item.append(group);
  }
  node.el = item;
  item.olNode = node;
  setOpen(node, node.open);
  return item;
}

function collect(items, level, parent) {
  return items.map((item) => {
    const node = { item, level, parent, kids: [], el: null, page: null, open: level === 1 || item.count > 0 };
    O.nodes.push(node);
    node.kids = collect(item.items || [], level + 1, node);
    entry(node);
    return node;
  });
}

function setOpen(node, open) {
  if (!node.kids.length) return;
  node.open = open;
  node.el.setAttribute('aria-expanded', String(open));
  node.el.classList.toggle('open', open);
}

const shown = (node) => { for (let p = node.parent; p; p = p.parent) if (!p.open) return false; return true; };
const visibleNodes = () => O.nodes.filter(shown);

function focusNode(node) {
  for (const n of O.nodes) n.el.tabIndex = n === node ? 0 : -1;
  node.el.focus();
}

// Builds the tree into box; answers the number of top-level entries (0: the document has none)
// once the entries' pages are known.
export async function buildOutline(pdf, box, onJump) {
  Object.assign(O, { pdf, box, nodes: [], marked: null, onJump });
  box.replaceChildren();
  const items = await pdf.getOutline().catch(() => null);
  if (O.pdf !== pdf || !items?.length) return 0;
  const tree = el('div', 'ol-tree');
  tree.setAttribute('role', 'tree');
  tree.append(...collect(items, 1, null).map((n) => n.el));
  O.nodes[0].el.tabIndex = 0;
  tree.addEventListener('click', onClick);
  tree.addEventListener('keydown', onKey);
  box.append(tree);
  // The tree shows at once; the pages of its entries (for marking the section being read) follow.
  await Promise.all(O.nodes.map(async (node) => {
    if (node.item.dest) node.page = await explicitDest(pdf, node.item.dest).then((d) => destPage(pdf, d)).catch(() => null);
  }));
  if (O.pdf !== pdf) return 0;
  markSection(R.page);
  return items.length;
}

export function clearOutline() {
  Object.assign(O, { pdf: null, box: null, nodes: [], marked: null, onJump: null });
}

// Jumps to an entry's place: a destination in the document, a web or e-mail link through the
// link rule, or a named action such as the next page. The viewer is moved directly: pdf.js's own
// link following would pull the focus out of the panel into the page's text.
async function follow(node) {
  const { dest, url, action } = node.item;
  const pdf = O.pdf;
  if (!R.viewer) return;
  if (dest) {
    const explicit = await explicitDest(pdf, dest).catch(() => null);
    const page = await destPage(pdf, explicit).catch(() => null);
    if (!page || pdf !== R.pdf) return;
    R.quietAt = performance.now();
    R.viewer.scrollPageIntoView({ pageNumber: page, destArray: explicit });
  } else if (url) {
    openOutside(url);
  } else if (action) {
    R.quietAt = performance.now();
    R.links.executeNamedAction(action);
  } else {
    return;
  }
  O.onJump?.(!url);
}

function onClick(e) {
  const item = e.target.closest('.ol-item');
  if (!item) return;
  const node = item.olNode;
  e.stopPropagation();
  focusNode(node);
  if (e.target.closest('.ol-twist') && node.kids.length) {
    setOpen(node, !node.open);
    markSection(R.page);
  } else {
    follow(node);
  }
}

function onKey(e) {
  const node = e.target.olNode;
  if (!node || e.ctrlKey || e.altKey || e.metaKey) return;
  const list = visibleNodes();
  const at = list.indexOf(node);
  const inward = isFa() ? 'ArrowLeft' : 'ArrowRight';
  const outward = isFa() ? 'ArrowRight' : 'ArrowLeft';
  const act = {
    ArrowDown: () => list[at + 1] && focusNode(list[at + 1]),
    ArrowUp: () => list[at - 1] && focusNode(list[at - 1]),
    Home: () => focusNode(list[0]),
    End: () => focusNode(list[list.length - 1]),
    [inward]: () => {
      if (node.kids.length && !node.open) setOpen(node, true);
      else if (node.kids.length) focusNode(node.kids[0]);
      markSection(R.page);
    },
    [outward]: () => {
      if (node.kids.length && node.open) setOpen(node, false);
      else if (node.parent) focusNode(node.parent);
      markSection(R.page);
    },
    Enter: () => follow(node),
    ' ': () => follow(node),
  }[e.key];
  if (!act) return;
  e.preventDefault();
  e.stopPropagation();
  act();
}

// Marks the section the page belongs to: the last entry starting on or before it; when that entry
// is folded away, its nearest shown ancestor stands for it.
export function markSection(page) {
  let best = null;
  for (const node of O.nodes) {
    if (node.page !== null && node.page <= page && (!best || node.page >= best.page)) best = node;
  }
  while (best && !shown(best)) best = best.parent;
  if (best === O.marked) return;
  O.marked?.el.classList.remove('cur');
  O.marked?.el.removeAttribute('aria-current');
  O.marked = best;
  if (!best) return;
  best.el.classList.add('cur');
  best.el.setAttribute('aria-current', 'location');
  keepInView(best.el.firstChild, O.box);
}

// Scrolls box just enough to show row (never the panel's ancestors, as scrollIntoView would).
export function keepInView(row, box) {
  if (!box || !box.clientHeight) return;
  const r = row.getBoundingClientRect();
  const b = box.getBoundingClientRect();
  if (r.top < b.top) box.scrollTop -= b.top - r.top + 8;
  else if (r.bottom > b.bottom) box.scrollTop += r.bottom - b.bottom + 8;
}

// The entry that takes the focus when the panel is entered.
export function focusOutline() {
  const node = O.marked || O.nodes.find((n) => n.el.tabIndex === 0) || O.nodes[0];
  if (node) focusNode(node);
}
