// The window's screen as a whole: start-up, settings and theme, the three views and their bar, the
// menus, the home screen's recent files, the settings screen, About, keys, dropped files and the
// page's side of closing the window.
import {
  S, $, el, esc, invoke, onEvent, lang, isFa, num, T, toast, openMenu, dialog, alertBox, anyDialog,
  centerInk, iconButton,
} from './core.js';
import { icon } from './icons.js';
import * as reader from './reader.js';
import * as edit from './edit.js';
import * as save from './save.js';
import * as print from './print.js';
import * as panel from './panel.js';
import { listen } from './pagebus.js';
import { warmLinkFinder } from './linkfinder.js';

const root = document.documentElement;
const darkScheme = matchMedia('(prefers-color-scheme: dark)');
let settingsReturn = 'home';  // the view the settings screen goes back to

// ---- Settings, theme and texts ----

const nightOn = () => S.settings.night === 'on' || (S.settings.night === 'system' && darkScheme.matches);

function applyTheme() {
  root.classList.toggle('night', nightOn());
  root.classList.toggle('dark-pages', !!S.settings.darkPages);
}

function applySettings(next, first = false) {
  const prev = S.settings;
  S.settings = next;
  root.lang = lang();
  root.dir = isFa() ? 'rtl' : 'ltr';
  applyTheme();
  if (first) return;
  const changed = (key) => prev[key] !== next[key];
  if (changed('language')) {
    setTexts();
    panel.setPanelTexts();
  }
  if (reader.R.doc) {
    if (!edit.E.on && (changed('edit') || changed('forms'))) reader.buildViewer();
    else reader.applyLayout();
  }
  panel.refreshPanel();
  if (changed('recents') || changed('language')) loadRecents();
  if (S.view === 'settings') drawSettings();
  renderBar();
}

async function setSetting(key, value) {
  applySettings(await invoke('app:set', { [key]: value }));
}

function setTexts() {
  document.title = T('app.name');
  $('openLabel').textContent = T('home.open');
  $('recentHead').textContent = T('home.recent');
  $('dropCover').textContent = T('home.drop');
  $('btnBack').innerHTML = `${icon('back', 22)}<span>${esc(T('bar.back'))}</span>`;
  $('findInput').placeholder = T('find.ph');
  for (const [id, key] of [['findPrev', 'find.prev'], ['findNext', 'find.next'], ['findClose', 'close']]) {
    $(id).title = T(key);
    $(id).setAttribute('aria-label', T(key));
  }
  for (const [cap, key] of [['min', 'cap.min'], ['max', 'cap.max'], ['close', 'cap.close']]) {
    document.querySelector(`[data-cap="${cap}"]`).title = T(key);
  }
  document.fonts.ready.then(() => centerInk($('openLabel')));
}

// Where the system's caption glyph fonts are missing (outside Windows) the buttons draw their own.
function checkCaptionFont() {
  new FontFace('caption-probe', "local('Segoe Fluent Icons'), local('Segoe MDL2 Assets')").load()
    .catch(() => root.classList.add('cap-drawn'));
}

// ---- Views and the bar ----

function showView(name) {
  // The bar comes back while the pages are still shown, so that they keep their place under it.
  if (name !== 'reader') reader.showBar(true);
  S.view = name;
  for (const v of ['home', 'reader', 'settings']) $(v).classList.toggle('on', v === name);
  root.classList.toggle('reading', name === 'reader');
  renderBar();
}

function barButton(name, label, act, cls = '') {
  const b = iconButton('ib' + (cls ? ' ' + cls : ''), icon(name), label);
  b.addEventListener('click', () => act(b));
  return b;
}

export function renderBar() {
  const view = S.view;
  const title = $('barTitle');
  const end = $('barEnd');
  $('barMark').hidden = view === 'reader';
  $('btnBack').hidden = view === 'home';
  title.replaceChildren();
  title.removeAttribute('dir');
  end.replaceChildren();
  if (view === 'home') {
    const ver = el('span', 'bar-ver ltr');
    ver.textContent = 'v' + S.version.replace(/-dev$/, '');
    title.append(T('app.name'), ver);
    end.append(barButton('dots', T('bar.menu'), (b) => openMenu(b, homeMenu())));
  } else if (view === 'settings') {
    title.textContent = T('s.title');
  } else if (edit.E.on) {
    title.textContent = T('edit.title');
    edit.drawEditBar();
    if (edit.undo && edit.redo) {
      const group = el('div', 'undogrp');
      const undo = barButton('undo', T('edit.undo'), () => edit.undo());
      const redo = barButton('redo', T('edit.redo'), () => edit.redo());
      undo.disabled = !edit.E.undo.length;
      redo.disabled = !edit.E.redo.length;
      group.append(undo, redo);
      end.append(group);
    }
    if (save.saveEdits) end.append(barButton('check', T('edit.save'), saveEdits, 'save'));
  } else {
    title.textContent = reader.R.doc?.name || '';
    title.dir = 'auto';
    const s = S.settings;
    const side = barButton('panel', T('bar.panel'), () => panel.togglePanel(), 'flip' + (panel.isOpen() ? ' on' : ''));
    side.setAttribute('aria-pressed', String(panel.isOpen()));
    side.setAttribute('aria-keyshortcuts', 'F4');
    end.append(side);
    if (s.search && reader.openFind) end.append(barButton('search', T('bar.search'), () => reader.openFind()));
    if (s.bookmarks && reader.toggleMark) {
      const b = barButton('mark', T('bar.bookmark'), () => reader.toggleMark(), 'mark-btn');
      end.append(b);
      refreshMark();
    }
    if (reader.zoom && reader.zoomMenu) end.append(zoomGroup());
    if (canEdit()) end.append(barButton('edit', T('bar.edit'), () => edit.startEdit()));
    end.append(barButton('dots', T('bar.menu'), (b) => openMenu(b, readerMenu())));
  }
}

function zoomGroup() {
  const group = el('div', 'zoomgrp');
  const pct = el('button', 'zoom-pct');
  pct.id = 'zoomPct';
  pct.type = 'button';
  pct.title = T('bar.zoom');
  pct.addEventListener('click', () => reader.zoomMenu(pct));
  group.append(
    barButton('minus', T('bar.zoomOut'), () => reader.zoom(-1)),
    pct,
    barButton('plus', T('bar.zoomIn'), () => reader.zoom(1)),
  );
  queueMicrotask(() => reader.updateZoomLabel());
  return group;
}

// The bar's bookmark button follows the current page; the reader tells on every page change.
function refreshMark() {
  const b = document.querySelector('#barEnd .mark-btn');
  if (!b) return;
  const on = reader.isMarked();
  const label = T(on ? 'bar.unbookmark' : 'bar.bookmark');
  b.innerHTML = icon(on ? 'markOn' : 'mark');
  b.title = label;
  b.setAttribute('aria-label', label);
}

const canEdit = () => !!edit.startEdit && edit.canEdit();

async function goBack() {
  if (S.view === 'settings') {
    showView(settingsReturn);
    if (settingsReturn === 'home') loadRecents();
  } else if (S.view === 'reader') {
    if (edit.E.on) {
      await edit.stopEdit();
      renderBar();
    } else {
      await closeDoc();
    }
  }
}

// ---- Menus ----

function homeMenu() {
  return [
    { label: T('menu.open'), key: 'Ctrl+O', act: pickAndOpen },
    { label: T('menu.newWindow'), key: 'Ctrl+N', act: newWindow },
    'sep',
    { label: T('menu.settings'), act: openSettings },
    { label: T('menu.about'), act: showAbout },
  ];
}

function readerMenu() {
  const s = S.settings;
  const single = s.layout === 'single';
  const night = nightOn();
  return [
    { label: T('menu.open'), key: 'Ctrl+O', act: pickAndOpen },
    { label: T('menu.newWindow'), key: 'Ctrl+N', act: newWindow },
    'sep',
    { label: T('menu.panel'), key: 'F4', on: panel.isOpen(), act: () => panel.togglePanel() },
    s.goTo && reader.askGoTo && { label: T('menu.goto'), key: 'Ctrl+G', act: () => reader.askGoTo() },
    s.bookmarks && reader.showBookmarks && { label: T('menu.bookmarks'), act: () => reader.showBookmarks() },
    s.search && reader.openFind && { label: T('menu.search'), key: 'Ctrl+F', act: () => reader.openFind() },
    s.print && print.printDoc && { label: T('menu.print'), key: 'Ctrl+P', act: () => print.printDoc() },
    s.showFolder && { label: T('menu.folder'), act: () => invoke('doc:folder').catch(() => toast(T('err.gone'))) },
    'sep',
    { label: T('menu.night'), on: night, act: () => setSetting('night', night ? 'off' : 'on') },
    { label: T('menu.single'), on: single, act: () => setSetting('layout', single ? 'continuous' : 'single') },
    { label: T('menu.edit'), on: !!s.edit, act: () => setSetting('edit', !s.edit) },
    'sep',
    { label: T('menu.settings'), act: openSettings },
    { label: T('menu.about'), act: showAbout },
  ];
}

// ---- Documents ----

async function pickAndOpen() {
  const path = await invoke('doc:pick');
  if (path) openPath(path);
}

const newWindow = () => invoke('app:newWindow', '').catch(() => {});

// Openings: a newer one (or closing) supersedes a running one, whose dialogs close and whose
// result is ignored, so that what shows is always the file asked for last. The error box an
// opening leaves behind closes too.
let openRun = 0;
let openingDialogs = null;  // answers the dialogs of the last opening: while it runs, all it shows

function supersedeOpening() {
  openRun++;
  const dialogs = openingDialogs?.() || [];
  openingDialogs = null;
  // A press that starts and ends on a dialog's cover closes it as cancelled.
  for (const cover of dialogs) {
    cover.dispatchEvent(new MouseEvent('mousedown'));
    cover.dispatchEvent(new MouseEvent('mouseup'));
  }
}

export async function openPath(path) {
  supersedeOpening();
  const run = openRun;
  const current = () => run === openRun;
  const before = new Set(document.querySelectorAll('.modal'));
  const shown = () => [...document.querySelectorAll('.modal')].filter((m) => !before.has(m));
  openingDialogs = shown;
  try {
    await openRunning(path, current);
  } finally {
    if (current()) {
      const left = shown();
      openingDialogs = () => left;
    }
  }
}

async function openRunning(path, current) {
  if (!(await edit.stopEdit())) return;
  if (!current()) return;
  let doc;
  reader.loadPdfjs().catch(() => {});  // meanwhile: the reader needs it anyway
  try {
    performance.mark('dorvo:open');
    doc = await invoke('doc:open', path);
  } catch (e) {
    if (!current()) return;
    alertBox(T(e.message === 'big' ? 'err.big' : 'err.gone'));
    loadRecents();
    return;
  }
  if (!current()) return;
  reader.closeFind();
  showView('reader');
  $('barTitle').textContent = doc.name;
  try {
    await reader.openReader(doc);
  } catch (e) {
    if (!current()) return;
    if (e?.message) alertBox(T(e.message));
    await invoke('doc:close');
    // The host listed the file when it handed it over; a file that cannot be read leaves the list
    // again, one whose password was not given stays.
    if (e?.message) await invoke('recents:remove', path).catch(() => {});
    showView('home');
    loadRecents();
    return;
  }
  if (!current()) return;
  renderBar();
  $('viewerContainer').focus();
}

async function closeDoc() {
  if (!(await edit.stopEdit())) return;
  supersedeOpening();
  await reader.closeReader();
  await invoke('doc:close');
  showView('home');
  loadRecents();
}

function saveEdits() {
  save.saveEdits({
    openSaved: (path) => {
      edit.clearAll();
      openPath(path);
    },
  });
}

// ---- Home: recent files ----

let recentsRun = 0;  // only the latest load draws

async function loadRecents() {
  const run = ++recentsRun;
  const head = $('recentHead');
  const list = $('recentList');
  const empty = $('recentEmpty');
  if (!S.settings.recents) {
    head.hidden = true;
    list.replaceChildren();
    empty.textContent = T('home.off');
    empty.hidden = false;
    return;
  }
  const rows = (await invoke('recents:list').catch(() => null)) || [];
  if (run !== recentsRun) return;
  head.hidden = false;
  list.replaceChildren(...rows.map(recentRow));
  empty.textContent = T('home.empty');
  empty.hidden = rows.length > 0;
}

function secondLine(r) {
  if (!r.exists) return T('rec.gone');
  if (r.pages) return T('rec.pageOf', { p: r.page || 1, n: r.pages });
  if (r.page) return T('rec.page', { p: r.page });
  return T('rec.notOpened');
}

function recentRow(r) {
  const row = el('div', 'r-row' + (r.exists ? '' : ' gone'), icon('doc', 40));
  row.tabIndex = 0;
  row.setAttribute('role', 'button');
  const text = el('div', 'r-text');
  const name = el('div', 'r-name');
  name.dir = 'auto';
  name.title = r.path;
  name.textContent = r.name;
  const sub = el('div', 'r-sub');
  sub.textContent = secondLine(r);
  text.append(name, sub);
  const remove = iconButton('r-remove', icon('close'), T('rec.remove'));
  row.append(text, remove);

  remove.addEventListener('click', (e) => {
    e.stopPropagation();
    removeRecent(r.path);
  });
  row.addEventListener('click', () => openPath(r.path));
  row.addEventListener('keydown', (e) => {
    if (e.target === row && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      openPath(r.path);
    }
  });
  row.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    openMenu({ x: e.clientX, y: e.clientY }, [
      { label: T('rec.newWindow'), act: () => invoke('app:newWindow', r.path) },
      r.exists && { label: T('rec.folder'), act: () => invoke('recents:folder', r.path).catch(() => toast(T('err.gone'))) },
      { label: T('rec.remove'), act: () => removeRecent(r.path) },
    ]);
  });
  return row;
}

async function removeRecent(path) {
  await invoke('recents:remove', path);
  toast(T('rec.removed'));
  loadRecents();
}

// ---- Settings screen ----

const choiceOptions = {
  language: () => [['fa', 'فارسی'], ['en', 'English']],
  layout: () => [['continuous', T('mode.continuous')], ['single', T('mode.single')]],
  rtl: () => [[false, T('dir.ltr')], [true, T('dir.rtl')]],
  night: () => ['off', 'on', 'system'].map((v) => [v, T('night.' + v)]),
  undoSteps: () => edit.undoChoices().map((n) => [n, T('s.undoSteps.n', { n })]),
};

function openSettings() {
  if (S.view !== 'settings') settingsReturn = S.view;
  showView('settings');
  drawSettings();
  $('settings').querySelector('.scroll').scrollTop = 0;
}

function drawSettings() {
  const scroller = $('settings').querySelector('.scroll');
  const keep = scroller.scrollTop;
  const s = S.settings;
  const list = $('settingsList');
  list.replaceChildren();

  const section = (titleKey, rows) => {
    if (list.children.length) list.append(el('div', 's-sep'));
    const head = el('h2', 's-head');
    head.textContent = T(titleKey);
    list.append(head, ...rows.filter(Boolean));
  };
  const editOff = !s.edit;
  section('s.general', [
    choiceRow('s.language', 'language'),
    switchRow('s.openWith', 'openWith'),
    pillRow('s.defaultApps', !s.openWith, () => invoke('app:defaultApps').catch(() => {})),
    switchRow('s.newWindow', 'newWindow'),
  ]);
  section('s.reading', [
    choiceRow('s.mode', 'layout'),
    s.layout === 'single' && choiceRow('s.direction', 'rtl'),
    choiceRow('s.night', 'night'),
    ...['darkPages', 'resume', 'keepOn', 'pageNum', 'handle', 'autoHide'].map((k) => switchRow('s.' + k, k)),
  ]);
  section('s.tools', [
    ['s.recents', 'recents'], ['s.goto', 'goTo'], ['s.bookmarks', 'bookmarks'], ['s.folder', 'showFolder'],
    ['s.search', 'search'], ['s.print', 'print'], ['s.select', 'select'], ['s.links', 'links'],
  ].filter(([, key]) => key !== 'print' || print.printDoc).map(([title, key]) => switchRow(title, key)));
  section('s.editing', [
    switchRow('s.edit', 'edit'),
    ...['highlight', 'pen', 'text', 'forms'].map((k) => switchRow('s.' + k, k, editOff)),
    choiceRow('s.undoSteps', 'undoSteps', editOff),
  ]);
  const logo = el('img', 's-logo');
  logo.src = 'img/about_logo.webp';
  logo.alt = '';
  list.append(logo);

  scroller.scrollTop = keep;
  document.fonts.ready.then(() => list.querySelectorAll('.s-btn .ink').forEach(centerInk));
}

function settingRow(disabled, act) {
  const row = el('button', 's-row' + (disabled ? ' off' : ''));
  row.type = 'button';
  row.disabled = disabled;
  row.addEventListener('click', act);
  return row;
}

function rowText(title, second, secondClass) {
  const box = el('span', 's-text');
  const t = el('span', 's-title');
  t.textContent = title;
  const sub = el('span', secondClass);
  sub.textContent = second;
  box.append(t, sub);
  return box;
}

function switchRow(titleKey, key, disabled = false) {
  const on = !!S.settings[key];
  const row = settingRow(disabled, () => setSetting(key, !on));
  row.setAttribute('role', 'switch');
  row.setAttribute('aria-checked', String(on));
  row.dataset.key = key;
  row.append(rowText(T(titleKey), T(titleKey + '.sum'), 's-sum'), el('span', 'sw' + (on ? ' on' : '')));
  return row;
}

function choiceRow(titleKey, key, disabled = false) {
  const options = choiceOptions[key]();
  const current = Math.max(0, options.findIndex(([v]) => v === S.settings[key]));
  const row = settingRow(disabled, () => chooseValue(T(titleKey), key, options, current));
  row.dataset.key = key;
  row.append(rowText(T(titleKey), options[current][1], 's-value'));
  return row;
}

function pillRow(titleKey, disabled, act) {
  const b = el('button', 's-btn', `<span class="ink">${esc(T(titleKey))}</span>`);
  b.type = 'button';
  b.disabled = disabled;
  b.addEventListener('click', act);
  return b;
}

async function chooseValue(title, key, options, current) {
  const list = el('div', 'd-list');
  const rows = options.map(([, label], i) => {
    const row = el('button', 'd-li' + (i === current ? ' on' : ''), '<span class="d-radio"></span>');
    row.type = 'button';
    row.setAttribute('role', 'radio');
    row.setAttribute('aria-checked', String(i === current));
    row.append(label);
    list.append(row);
    return row;
  });
  const picked = await dialog(title, list, [{ id: 'cancel', label: T('cancel') }], false, (box, done) => {
    rows.forEach((row, i) => row.addEventListener('click', () => done(i)));
    rows[current].focus();
  });
  if (typeof picked === 'number') setSetting(key, options[picked][0]);
}

// ---- About and licences ----

const licenses = [
  ['pdf.js (Apache License 2.0)', 'lib/pdfjs/LICENSE'],
  ['pdf-lib (MIT)', 'lib/pdf-lib-LICENSE.md'],
  ['Vazirmatn font (SIL Open Font License 1.1)', 'fonts/OFL-Vazirmatn.txt'],
  ['Material Design Icons (Pictogrammers Free License, Apache License 2.0)', 'lib/mdi-LICENSE'],
  ['Foxit fonts (pdf.js standard fonts)', 'lib/pdfjs/standard_fonts/LICENSE_FOXIT'],
  ['Liberation fonts (SIL Open Font License 1.1)', 'lib/pdfjs/standard_fonts/LICENSE_LIBERATION'],
  ['OpenJPEG (BSD)', 'lib/pdfjs/wasm/LICENSE_OPENJPEG'],
  ['JBIG2 decoder', 'lib/pdfjs/wasm/LICENSE_JBIG2'],
  ['qcms (MIT)', 'lib/pdfjs/wasm/LICENSE_QCMS'],
  ['ICC profile', 'lib/pdfjs/iccs/LICENSE'],
  ['JSON for Modern C++ (MIT)', 'lib/nlohmann-json-LICENSE'],
];

function showAbout() {
  const box = el('div', 'about');
  const logo = el('img', 'about-logo');
  logo.src = 'img/about_logo.webp';
  logo.alt = '';
  const title = el('div', 'about-title');
  title.append(T('about.t1'), isFa() ? el('span', 'gap') : ' ', T('about.t2'));
  const para = (cls, text) => {
    const p = el('p', cls);
    p.textContent = text;
    return p;
  };
  const site = el('p', 'about-site');
  const [before, after = ''] = T('about.site').split('{site}');
  const link = el('button', 'link');
  link.type = 'button';
  link.textContent = T('about.siteName');
  link.addEventListener('click', () => invoke('app:site').catch(() => {}));
  site.append(before, link, after);
  const lic = el('button', 'lic-link');
  lic.type = 'button';
  lic.textContent = T('about.licenses');
  lic.addEventListener('click', showLicenses);
  box.append(
    logo, title,
    para('about-text', T('about.text')),
    para('about-ver', T('about.version', { v: num(S.version.replace(/-dev$/, '')) })),
    para('about-made', T('about.made')),
    site, lic,
  );
  return dialog('', box, [{ id: 'ok', label: T('ok'), primary: true }], false, null, 'about-dlg');
}

function showLicenses() {
  const body = el('div');
  const intro = el('p', 'd-msg');
  intro.textContent = T('lic.intro');
  const list = el('div', 'lic');
  for (const [heading, file] of licenses) {
    const h = el('h3');
    h.textContent = heading;
    const text = el('pre');
    list.append(h, text);
    fetch(file)
      .then((res) => (res.ok ? res.text() : ''))
      .then((t) => { text.textContent = t; })
      .catch(() => {});
  }
  body.append(intro, list);
  return dialog(T('lic.title'), body, [{ id: 'close', label: T('close'), primary: true }], true);
}

// ---- Keys ----

// The letter of a key: its character when that is a Latin letter, else the physical key, so that
// shortcuts also work with a Persian keyboard layout.
function keyLetter(e) {
  if (/^[a-z]$/i.test(e.key)) return e.key.toLowerCase();
  return /^Key([A-Z])$/.exec(e.code)?.[1].toLowerCase() ?? '';
}

function zoomKey(e) {
  if (e.key === '+' || e.key === '=' || e.code === 'Equal' || e.code === 'NumpadAdd') return 1;
  if (e.key === '-' || e.code === 'Minus' || e.code === 'NumpadSubtract') return -1;
  if (e.key === '0' || e.code === 'Digit0' || e.code === 'Numpad0') return 0;
  return null;
}

const inField = (node) => !!node?.closest?.('input, textarea, select, [contenteditable=""], [contenteditable="true"]');

// Answers the action of a key, or null when the key is not the shell's.
function keyAction(e) {
  const reading = S.view === 'reader' && !!reader.R.doc;
  const editing = edit.E.on;
  const field = inField(e.target);
  const swallow = () => {};
  if (e.ctrlKey && !e.altKey) {
    const k = keyLetter(e);
    if (reading && editing && !field && edit.undo && k === 'z' && !e.shiftKey) return () => edit.undo();
    if (reading && editing && !field && edit.redo && (k === 'y' || (k === 'z' && e.shiftKey))) return () => edit.redo();
    if (k === 'o') return pickAndOpen;
    if (k === 'n') return newWindow;
    if (k === 'w') return () => invoke('win:close').catch(() => {});
    if (reading) {
      if (k === 's' && editing && save.saveEdits) return saveEdits;
      if (k === 'f' && reader.openFind) return () => reader.openFind();
      if (k === 'p' && S.settings.print && print.printDoc) return () => print.printDoc();
      if (k === 'g' && reader.askGoTo) return () => reader.askGoTo();
      if (k === 'd' && reader.toggleMark) return () => reader.toggleMark();
      const zoom = zoomKey(e);
      if (zoom !== null && reader.zoom && reader.zoomTo) {
        return zoom ? () => reader.zoom(zoom) : () => reader.zoomTo(reader.isSingle() ? 'page-fit' : 'auto');
      }
    }
    // The engine's own print, find and save never appear.
    if (k && 'pfsgd'.includes(k)) return swallow;
    return null;
  }
  if (e.key === 'F4' && !e.shiftKey && !e.altKey && !e.metaKey) return reading ? () => panel.togglePanel() : null;
  if (e.key === 'Escape') {
    if (!$('findbar').hidden) return () => reader.closeFind();
    if (editing || S.view === 'settings') return goBack;
    return null;
  }
  if (e.altKey && !e.ctrlKey && e.key === (isFa() ? 'ArrowRight' : 'ArrowLeft')) {
    return S.view === 'home' ? null : goBack;
  }
  if (reading && !field && reader.readerKey) return reader.readerKey(e) ? swallow : null;
  return null;
}

function onKey(e) {
  if (anyDialog()) return;
  const act = keyAction(e);
  if (!act) return;
  e.preventDefault();
  e.stopPropagation();
  act();
}

// ---- Dropped files ----

function wireDrop() {
  let depth = 0;  // enter/leave pairs, so moving over child elements does not flicker
  const cover = $('dropCover');
  const carriesFiles = (e) => [...(e.dataTransfer?.types || [])].includes('Files');
  window.addEventListener('dragenter', (e) => {
    if (!carriesFiles(e)) return;
    depth++;
    cover.hidden = false;
  });
  window.addEventListener('dragleave', (e) => {
    if (!carriesFiles(e)) return;
    depth = Math.max(0, depth - 1);
    if (!depth) cover.hidden = true;
  });
  window.addEventListener('dragover', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    cover.hidden = true;
    const files = [...(e.dataTransfer?.files || [])];
    if (!files.length) return;
    if (S.native) window.dorvo.dropFiles(files);
    else toast(files[0].name);
  });
}

function onDrop(paths) {
  if (!paths?.length) toast(T('err.onlyPdf'));
  else openPath(paths[0]);
}

// ---- Closing the window ----

let closeAsked = false;  // the question about unsaved edits is showing

async function onClosing() {
  invoke('win:closeAck').catch(() => {});
  if (closeAsked) return;
  closeAsked = true;
  const leave = await edit.stopEdit();
  closeAsked = false;
  if (!leave) return;
  reader.saveState();
  invoke('win:closeNow').catch(() => {});
}

// ---- Start ----

const HOME_SETTLED_MS = 1000;

async function start() {
  // The host sends handed-over files as "open" once it has this page's state request; they wait
  // here until the page is set up.
  let setUp;
  const ready = new Promise((resolve) => { setUp = resolve; });
  onEvent('open', (path) => ready.then(() => openPath(path)));
  const state = await invoke('app:state');
  performance.mark('dorvo:state');
  S.version = state.version || '';
  S.platform = state.platform || '';
  applySettings(state.settings || {}, true);
  edit.loadPrefs();
  setTexts();
  checkCaptionFont();
  $('findPrev').innerHTML = icon('up');
  $('findNext').innerHTML = icon('down');
  $('findClose').innerHTML = icon('close');
  $('flipLeft').innerHTML = icon('left', 30);
  $('flipRight').innerHTML = icon('right', 30);
  reader.initReader();
  panel.initPanel();

  $('btnOpen').addEventListener('click', pickAndOpen);
  $('btnBack').addEventListener('click', goBack);
  document.addEventListener('keydown', onKey);
  document.addEventListener('contextmenu', (e) => {
    if (!e.target.closest?.('input, textarea, .textLayer')) e.preventDefault();
  });
  darkScheme.addEventListener('change', applyTheme);
  wireDrop();
  onEvent('settings:changed', (next) => applySettings(next));
  onEvent('theme', applyTheme);
  onEvent('drop', onDrop);
  onEvent('win:closing', onClosing);
  listen('edit:changed', renderBar);
  listen('page:mark', refreshMark);
  listen('panel:changed', renderBar);
  listen('setting', ({ key, value }) => setSetting(key, value));

  showView('home');
  loadRecents();
  if (state.initial) openPath(state.initial);
  // A window made for a file that has not come yet (the spare one) has time to load pdf.js now,
  // and to compile pdf.js's link finder; a window showing the home page, to compile the latter
  // once it has settled.
  else if (location.hash === '#file') reader.loadPdfjs().then(warmLinkFinder, () => {});
  else setTimeout(warmLinkFinder, HOME_SETTLED_MS);
  setUp();
}

start();
