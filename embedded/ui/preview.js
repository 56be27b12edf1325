// Stands in for the host when the page is opened in an ordinary browser, keeping its data in local
// storage, so the whole page can be tried and tested without the program. core.js loads it only
// when there is no host.
const defaults = {
  language: 'fa', night: 'off', darkPages: false, layout: 'continuous', rtl: false, resume: true,
  keepOn: true, pageNum: true, handle: true, autoHide: true, recents: true, goTo: true,
  bookmarks: true, showFolder: true, search: true, print: true, select: true, links: true,
  newWindow: true, openWith: true, edit: false, highlight: true, pen: true, text: true,
  forms: true, undoSteps: 50, panel: false, panelWidth: 260,
};
const sampleRecents = [
  { path: 'C:\\Users\\Reader\\Documents\\شاهنامه فردوسی.pdf', name: 'شاهنامه فردوسی.pdf', page: 12, pages: 80, exists: true },
  { path: 'C:\\Users\\Reader\\Downloads\\Annual report 2024.pdf', name: 'Annual report 2024.pdf', page: 0, pages: 0, exists: true },
  { path: 'D:\\Books\\گلستان سعدی.pdf', name: 'گلستان سعدی.pdf', page: 3, pages: 120, exists: false },
].map((r, i) => ({ ...r, id: docId(r.name), opened: 1735700000 - i * 86400 }));

const listeners = new Map();
const query = new URLSearchParams(location.search);

// A missing, unreadable or odd value gives the fallback.
function load(key, fallback) {
  try {
    const value = JSON.parse(localStorage.getItem('dorvo.' + key));
    return value && typeof value === 'object' && Array.isArray(value) === Array.isArray(fallback) ? value : fallback;
  } catch {
    return fallback;
  }
}
function store(key, value) {
  try { localStorage.setItem('dorvo.' + key, JSON.stringify(value)); } catch { /* preview only */ }
}
function emit(name, value) {
  setTimeout(() => { for (const h of [...(listeners.get(name) || [])]) h(value); });
}
function docId(name) {
  return name.padEnd(40, '0').slice(0, 40);
}
function settings() {
  const start = {
    ...defaults,
    language: query.get('lang') === 'en' ? 'en' : 'fa',
    night: query.get('night') || 'off',
    edit: query.get('edit') === '1',
  };
  return { ...start, ...load('settings', {}) };
}
function openDoc(path) {
  const name = String(path).split(/[\\/]/).pop();
  const id = docId(name);
  const url = /\.pdf$/i.test(path) && !path.includes(':') ? path : 'test/sample.pdf';
  if (settings().recents) {
    const rest = load('recents', sampleRecents).filter((r) => r.path.toLowerCase() !== path.toLowerCase());
    store('recents', [{ path, name, id, page: 0, pages: 0, exists: true, opened: Math.floor(Date.now() / 1000) }, ...rest].slice(0, 40));
  }
  return { token: 'mock', url, path, name, size: 1, id, state: load('docs', {})[id] || { page: 0 }, folder: '' };
}

const channels = {
  'app:state': () => ({ version: '1.0.0', settings: settings(), initial: query.get('open') || '', platform: 'windows' }),
  'app:set': (patch) => {
    const next = { ...settings() };
    for (const [key, value] of Object.entries(patch || {})) {
      if (key in next || key === 'tools') next[key] = value;
    }
    store('settings', next);
    emit('settings:changed', next);
    return next;
  },
  'recents:list': () => {
    const docs = load('docs', {});
    return load('recents', sampleRecents).map((r) => ({ ...r, ...(docs[r.id] && { page: docs[r.id].page, pages: docs[r.id].pages || 0 }) }));
  },
  'recents:remove': (path) => {
    const list = load('recents', sampleRecents).filter((r) => r.path !== path);
    store('recents', list);
    return list;
  },
  'doc:pick': () => 'test/sample.pdf',
  'doc:open': openDoc,
  'doc:state': (id, state) => { store('docs', { ...load('docs', {}), [id]: state }); },
  'doc:saveAs': (name) => ({ token: 'mock', path: 'C:\\' + name, name }),
};

export const answer = (channel, args) => channels[channel]?.(...args) ?? null;

export function on(name, handler) {
  if (!listeners.has(name)) listeners.set(name, new Set());
  listeners.get(name).add(handler);
  return () => listeners.get(name).delete(handler);
}
