// Editing: highlight, pen, text, forms and eraser with undo and redo, the edit bar, entering and
// leaving editing. The items live in editstate.js, their layers and input in editlayers.js.
import { S, $, el, T, confirmBox, alertBox } from './core.js';
import { icon } from './icons.js';
import { R, hooks, formsOn } from './readerstate.js';
import { buildViewer } from './reader.js';
import { showBar } from './scrolling.js';
import {
  E, hasChanges, changed, setPrefs, PEN_COLORS, PEN_SIZES, MARK_COLORS, MARK_SIZES, UNDO_CHOICES,
} from './editstate.js';
import { addMissingLayers, drawPages, pageRendered, swapLook } from './editlayers.js';

export { E, hasChanges, loadPrefs } from './editstate.js';
export { renderText } from './textpic.js';
export { pathData } from './editlayers.js';

const root = document.documentElement;
const TOOL_ICONS = { highlight: 'highlight', pen: 'edit', text: 'text', form: 'form', eraser: 'eraser' };
const DOT_PX = [8, 14, 20];

export const undoChoices = () => UNDO_CHOICES;

export function enabledTools() {
  const s = S.settings;
  const tools = ['highlight', 'pen', 'text'].filter((t) => s[t]);
  if (s.forms) tools.push('form');
  if (tools.some((t) => t !== 'form')) tools.push('eraser');
  return tools;
}

export const canEdit = () => !!S.settings.edit && enabledTools().length > 0;

hooks.pageRendered = pageRendered;

// Typing into the document's form fields is a change, while editing or not.
for (const type of ['input', 'change']) {
  $('viewer').addEventListener(type, (e) => {
    if (!formsOn() || !e.target.closest?.('.annotationLayer') || E.formsDirty) return;
    E.formsDirty = true;
    changed();
  });
}

// ---- Entering and leaving ----

export function startEdit() {
  if (E.on || !R.doc || !canEdit()) return;
  if (R.locked) {
    alertBox(T('locked'));
    return;
  }
  E.on = true;
  root.classList.add('editing');
  showBar(true);
  $('ebar').hidden = false;
  const tools = enabledTools();
  setTool(tools.includes(E.prefs.tool) ? E.prefs.tool : tools[0]);
  addMissingLayers();
  changed();
}

function leave() {
  E.on = false;
  E.tool = '';
  for (const c of [...root.classList]) if (c === 'editing' || c.startsWith('tool-')) root.classList.remove(c);
  $('ebar').hidden = true;
}

// Empties the items and steps; answers the pages that held items.
function dropItems() {
  const pages = E.items.map((it) => it.page);
  Object.assign(E, { items: [], undo: [], redo: [], formsDirty: false });
  return pages;
}

// Drops every change and leaves editing; typed form values go too, so the fields show the file's
// own values again.
export function discard() {
  const forms = E.formsDirty;
  const pages = dropItems();
  const storage = R.pdf?.annotationStorage;
  if (forms && storage) {
    for (const key of [...(storage.serializable.map?.keys() || [])]) storage.remove(key);
    storage.resetModified();
  }
  leave();
  if (forms) buildViewer();
  else drawPages(pages);
  changed();
}

// After a save: drops the changes without touching the fields' shown values, leaves editing.
export function clearAll() {
  drawPages(dropItems());
  leave();
  changed();
}

// Leaves editing (or a document with typed form values), asking first when there are changes;
// answers false when the user keeps editing.
export async function stopEdit() {
  if (!E.on && !hasChanges()) return true;
  if (hasChanges() && !(await confirmBox(T('discard.title'), T('discard.msg'), T('discard.ok'), T('discard.keep'), true))) {
    return false;
  }
  discard();
  return true;
}

// ---- Undo and redo ----

function turn(step, forward) {
  const pages = [];
  if (step.type === 'add' || step.type === 'remove') {
    if ((step.type === 'add') === forward) {
      for (const it of step.items) if (!E.items.includes(it)) E.items.push(it);
    } else {
      E.items = E.items.filter((it) => !step.items.includes(it));
    }
    pages.push(...step.items.map((it) => it.page));
  } else if (step.type === 'move') {
    const at = [step.item.x, step.item.y];
    [step.item.x, step.item.y] = step.from;
    step.from = at;
    pages.push(step.item.page);
  } else if (step.type === 'change') {
    swapLook(step);
    pages.push(step.item.page);
  }
  drawPages(pages);
}

export function undo() {
  const step = E.undo.pop();
  if (!step) return;
  turn(step, false);
  E.redo.push(step);
  changed();
}

export function redo() {
  const step = E.redo.pop();
  if (!step) return;
  turn(step, true);
  E.undo.push(step);
  changed();
}

// ---- The edit bar ----

function setTool(tool) {
  E.tool = tool;
  for (const c of [...root.classList]) if (c.startsWith('tool-')) root.classList.remove(c);
  root.classList.add('tool-' + tool);
}

function chooseTool(tool) {
  setTool(tool);
  setPrefs({ tool });
  drawEditBar();
}

function swatch(cls, inner, on, label, act) {
  const b = el('button', cls + (on ? ' on' : ''), inner);
  b.type = 'button';
  b.setAttribute('aria-label', label);
  b.setAttribute('aria-pressed', String(on));
  b.addEventListener('click', act);
  return b;
}

function options(tool) {
  if (tool !== 'pen' && tool !== 'highlight') return [];
  const mark = tool === 'highlight';
  const [colorKey, sizeKey] = mark ? ['markColor', 'markSize'] : ['penColor', 'penSize'];
  const colors = mark ? MARK_COLORS : PEN_COLORS;
  const sizes = mark ? MARK_SIZES : PEN_SIZES;
  const p = E.prefs;
  const pick = (patch) => { setPrefs(patch); drawEditBar(); };
  return [
    ...colors.map((c) => swatch('e-color', `<i style="background:${c}"></i>`, p[colorKey] === c, c, () => pick({ [colorKey]: c }))),
    el('span', 'e-gap'),
    ...sizes.map((s, i) => {
      const dot = `<i style="width:${DOT_PX[i]}px;height:${DOT_PX[i]}px${mark ? ';background:' + p.markColor : ''}"></i>`;
      return swatch('e-size', dot, p[sizeKey] === s, String(s), () => pick({ [sizeKey]: s }));
    }),
  ];
}

// The edit bar: one button per enabled tool, the hint and the chosen tool's options. A tool the
// settings no longer offer gives way to the first one they do.
export function drawEditBar() {
  if (!E.on) return;
  const tools = enabledTools();
  if (!tools.includes(E.tool) && tools.length) setTool(tools[0]);
  $('eTools').replaceChildren(...tools.map((tool) => {
    const b = el('button', 'e-tool' + (tool === E.tool ? ' on' : ''), icon(TOOL_ICONS[tool]));
    b.type = 'button';
    b.dataset.tool = tool;
    b.setAttribute('aria-pressed', String(tool === E.tool));
    const label = el('span');
    label.textContent = T('t.' + tool);
    b.append(label);
    b.addEventListener('click', () => chooseTool(tool));
    return b;
  }));
  $('eHint').textContent = E.tool === 'form' && !R.hasForms ? T('h.noForm') : T('h.' + E.tool);
  $('eOpts').replaceChildren(...options(E.tool));
  requestAnimationFrame(() => root.style.setProperty('--ebar-h', $('ebar').offsetHeight + 'px'));
}
