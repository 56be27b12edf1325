// The reader view around pdf.js. The shell (app.js) calls the functions below at every opening,
// closing and settings change; it offers a reader command (find, bookmarks, go to page, zoom,
// the reader's own keys) only once this module exports the function behind it.
import { S, $, invoke } from './core.js';

// The open document and where the reader stands in it.
export const R = { doc: null, page: 1, pages: 0, marks: new Set(), barAway: false };

export function initReader() {}

// Fails with an Error whose message is the text key to show ('' when nothing is to be shown).
export async function openReader(doc) {
  await closeReader();
  R.doc = doc;
  R.page = 1;
  R.pages = 0;
  R.marks = new Set(doc.state?.marks || []);
  invoke('win:awake', true).catch(() => {});
}

export async function closeReader() {
  if (!R.doc) return;
  saveState();
  R.doc = null;
  closeFind();
  invoke('win:awake', false).catch(() => {});
}

// Nothing is sent while no pages are known.
export function saveState() {}

export function buildViewer() {}

export function applyLayout() {}

export function closeFind() {
  $('findbar').hidden = true;
}

export const isSingle = () => S.settings.layout === 'single';

export const formsOn = () => !!(S.settings.edit && S.settings.forms);
