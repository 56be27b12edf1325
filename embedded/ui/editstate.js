// The editing state every editing module shares: the tool tables, the items, the undo and redo
// lists and the preferences.
import { S, invoke } from './core.js';
import { tell } from './pagebus.js';

export const PEN_COLORS = ['#000000', '#1565C0', '#C62828', '#2E7D32'];
export const PEN_SIZES = [1.2, 2.5, 5];
export const MARK_COLORS = ['#FFF176', '#A5D6A7', '#F8BBD0', '#81D4FA'];
export const MARK_SIZES = [8, 12, 18];
export const TEXT_COLORS = ['#000000', '#1565C0', '#C62828'];
export const TEXT_SIZES = [8, 10, 12, 14, 18, 24, 32];
export const UNDO_CHOICES = [10, 20, 50, 100, 200];
const PREFS_DELAY_MS = 600;

const defaultPrefs = () => ({
  penColor: PEN_COLORS[0], penSize: 2.5, markColor: MARK_COLORS[0], markSize: 12,
  textColor: TEXT_COLORS[0], textSize: 14, textBold: false, tool: '',
});

// on: editing mode; tool: the chosen tool; items: what the user added, in creation order; undo,
// redo: lists of steps; formsDirty: a form value was changed; seq: the last item id.
export const E = { on: false, tool: '', items: [], undo: [], redo: [], formsDirty: false, seq: 0, prefs: defaultPrefs() };

export const hasChanges = () => E.items.length > 0 || E.formsDirty;

// The shell redraws its bar on this.
export const changed = () => tell('edit:changed');

export function loadPrefs() {
  const tools = S.settings.tools;
  E.prefs = defaultPrefs();
  if (tools && typeof tools === 'object' && !Array.isArray(tools)) Object.assign(E.prefs, tools);
}

let prefsTimer = 0;

// Preferences go to the host 600 ms after the last change.
export function setPrefs(patch) {
  Object.assign(E.prefs, patch);
  clearTimeout(prefsTimer);
  prefsTimer = setTimeout(() => {
    S.settings.tools = { ...E.prefs };
    invoke('app:set', { tools: E.prefs }).catch(() => {});
  }, PREFS_DELAY_MS);
}

const undoLimit = () => (UNDO_CHOICES.includes(S.settings.undoSteps) ? S.settings.undoSteps : 50);

// Records a step: the oldest beyond the limit go, and a new change empties the redo list.
export function record(step) {
  E.undo.push(step);
  E.undo.splice(0, Math.max(0, E.undo.length - undoLimit()));
  E.redo = [];
  changed();
}

export const nextId = () => ++E.seq;
