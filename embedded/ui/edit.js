// Editing: highlight, pen, text, forms and eraser with undo and redo. The shell offers editing,
// undo and redo once this module exports canEdit, startEdit, undo and redo; until then only the
// state and the leaving of editing exist. The edit bar's look in app.css expects the tool buttons
// as .e-tool (chosen: .on), colour swatches as .e-color, sizes as .e-size, each holding an <i>,
// and the space between colours and sizes as .e-gap.
import { $, T, confirmBox } from './core.js';

// on: editing mode; items: what the user added; undo, redo: lists of steps; formsDirty: a form
// value was changed.
export const E = { on: false, tool: '', items: [], undo: [], redo: [], formsDirty: false };

export function loadPrefs() {}

export const hasChanges = () => E.items.length > 0 || E.formsDirty;

// Drops every change and leaves editing.
export function discard() {
  Object.assign(E, { items: [], undo: [], redo: [], formsDirty: false });
  leave();
}

function leave() {
  E.on = false;
  const root = document.documentElement;
  for (const c of [...root.classList]) if (c === 'editing' || c.startsWith('tool-')) root.classList.remove(c);
  $('ebar').hidden = true;
}

// Leaves editing, asking first when there are changes; answers false when the user keeps editing.
export async function stopEdit() {
  if (!E.on) return true;
  if (hasChanges() && !(await confirmBox(T('discard.title'), T('discard.msg'), T('discard.ok'), T('discard.keep'), true))) {
    return false;
  }
  discard();
  return true;
}
