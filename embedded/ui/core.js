// What every module of the page shares: the state, the route to the host (or to the preview store
// in a plain browser), texts and digits, menus, dialogs, toasts, the busy cover, centring letters.

import { icon } from './icons.js';

export const S = {
  settings: {},
  version: '',
  native: !!window.dorvo,
  platform: '',  // "linux" or "windows", as the host reports it
  view: 'home',
};

export const $ = (id) => document.getElementById(id);

export function el(tag, cls, html) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (html != null) node.innerHTML = html;
  return node;
}

// A button that shows only an icon: its label is the tooltip and what screen readers say.
export function iconButton(cls, html, label) {
  const b = el('button', cls, html);
  b.type = 'button';
  b.title = label;
  b.setAttribute('aria-label', label);
  return b;
}

const entities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const esc = (value) => String(value ?? '').replace(/[&<>"']/g, (c) => entities[c]);

// ---- Host or preview store ----

// The stand-in for the host is loaded only in a plain browser.
const preview = S.native ? null : await import('./preview.js');

export function invoke(channel, ...args) {
  if (S.native) return window.dorvo.invoke(channel, ...args);
  return Promise.resolve().then(() => preview.answer(channel, args));
}

export function onEvent(name, handler) {
  if (S.native) return window.dorvo.on(name, handler);
  return preview.on(name, handler);
}

// ---- Texts and digits ----

export const lang = () => (S.settings.language === 'en' ? 'en' : 'fa');
export const isFa = () => lang() === 'fa';

export function num(value) {
  const text = String(value);
  if (!isFa()) return text;
  return text.replace(/[0-9]/g, (d) => String.fromCharCode(0x6f0 + +d)).replace(/\./g, '\u066b');
}

export const fromFaDigits = (text) => String(text)
  .replace(/[\u06f0-\u06f9]/g, (d) => String(d.charCodeAt(0) - 0x6f0))
  .replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x660));

// On Linux the texts that speak of the desktop come from its own table.
const word = (language, key) => (S.platform === 'linux' ? LINUX_WORDS[language][key] : undefined) ?? DICTS[language][key];

export function T(key, vars) {
  const text = word(lang(), key) ?? word('en', key) ?? key;
  if (!vars) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => {
    if (!(name in vars)) return whole;
    return typeof vars[name] === 'number' ? num(vars[name]) : String(vars[name]);
  });
}

// ---- Toasts and the busy cover ----

export function toast(text, ms = 2600) {
  const node = el('div', 'toast');
  node.textContent = text;
  $('toasts').append(node);
  setTimeout(() => node.remove(), ms);
}

export function busy(text) {
  const cover = el('div', 'busy', '<div class="busy-card"><div class="spinner"></div><span></span></div>');
  const label = cover.querySelector('span');
  label.textContent = text;
  document.body.append(cover);
  return { set: (next) => { label.textContent = next; }, close: () => cover.remove() };
}

// ---- The pop-up menu ----

let menuOff = null;  // removes the listeners of the open menu

export function openMenu(anchor, items) {
  closeMenu();
  const menu = $('menu');
  const atPoint = !(anchor instanceof Element);
  menu.replaceChildren();
  menu.classList.toggle('ctx', atPoint);
  for (const item of items) {
    if (!item) continue;
    if (item === 'sep') {
      menu.append(el('div', 'sep'));
      continue;
    }
    const row = el('button', 'mi');
    row.type = 'button';
    row.setAttribute('role', 'menuitem');
    row.disabled = !!item.disabled;
    if ('on' in item) {
      row.append(el('span', 'mi-check' + (item.on ? ' on' : ''), icon('check', 15)));
      row.setAttribute('role', 'menuitemcheckbox');
      row.setAttribute('aria-checked', String(!!item.on));
    }
    const label = el('span', 'mi-label');
    label.textContent = item.label;
    row.append(label);
    if (item.key) row.append(el('span', 'mi-key', esc(item.key)));
    row.addEventListener('click', () => {
      closeMenu();
      item.act?.();
    });
    menu.append(row);
  }
  menu.hidden = false;

  const w = menu.offsetWidth;
  const h = menu.offsetHeight;
  let x, top, bottom;
  if (atPoint) {
    x = isFa() ? anchor.x - w : anchor.x;
    top = bottom = anchor.y;
  } else {
    const r = anchor.getBoundingClientRect();
    x = isFa() ? r.left : r.right - w;
    ({ top, bottom } = r);
  }
  x = Math.max(6, Math.min(x, innerWidth - w - 6));
  let y = bottom + 4;
  if (y + h > innerHeight - 6) y = Math.max(6, top - 4 - h);
  menu.style.left = `${Math.round(x)}px`;
  menu.style.top = `${Math.round(y)}px`;

  // The engine would keep the opening button's tooltip over the menu's first item; its
  // aria-label still names it meanwhile.
  const tip = atPoint ? null : anchor.getAttribute('title');
  if (tip !== null) anchor.removeAttribute('title');

  const outside = (e) => { if (!menu.contains(e.target)) closeMenu(); };
  const keys = (e) => {
    if (e.key === 'Escape') closeMenu();
    else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') moveFocus(menu, e.key === 'ArrowDown' ? 1 : -1);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  // From the next turn on, so the click that opened the menu does not close it again.
  const timer = setTimeout(() => document.addEventListener('mousedown', outside, true));
  document.addEventListener('keydown', keys, true);
  window.addEventListener('blur', closeMenu);
  menuOff = () => {
    clearTimeout(timer);
    document.removeEventListener('mousedown', outside, true);
    document.removeEventListener('keydown', keys, true);
    window.removeEventListener('blur', closeMenu);
    if (tip !== null) anchor.setAttribute('title', tip);
  };
}

function moveFocus(menu, step) {
  const rows = [...menu.querySelectorAll('.mi:not(:disabled)')];
  if (!rows.length) return;
  const at = rows.indexOf(document.activeElement);
  const next = at < 0 ? (step > 0 ? 0 : rows.length - 1) : (at + step + rows.length) % rows.length;
  rows[next].focus();
}

export function closeMenu() {
  if (!menuOff) return;
  menuOff();
  menuOff = null;
  $('menu').hidden = true;
}

// ---- Dialogs ----

const openDialogs = [];

export const anyDialog = () => openDialogs.length > 0 || !$('menu').hidden;

export function dialog(title, body, buttons, wide = false, onOpen = null, cls = '') {
  closeMenu();
  return new Promise((resolve) => {
    const back = document.activeElement;
    const cover = el('div', 'modal');
    const box = el('div', ['dlg', wide && 'wide', cls].filter(Boolean).join(' '));
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    if (title) {
      const head = el('div', 'd-title');
      head.append(title);
      box.append(head);
    }
    if (body != null) {
      if (typeof body === 'string') {
        const p = el('p', 'd-msg');
        p.textContent = body;
        box.append(p);
      } else {
        box.append(body);
      }
    }
    const row = el('div', 'd-btns');
    const nodes = buttons.map((b) => {
      const node = el('button', 'd-btn' + (b.cls ? ' ' + b.cls : ''));
      node.type = 'button';
      node.textContent = b.label;
      node.addEventListener('click', () => press(b));
      row.append(node);
      return node;
    });
    if (buttons.length) box.append(row);
    cover.append(box);

    const me = {};
    let done = false;
    function finish(id) {
      if (done) return;
      done = true;
      cover.remove();
      openDialogs.splice(openDialogs.indexOf(me), 1);
      document.removeEventListener('keydown', keys, true);
      if (back?.isConnected) back.focus({ preventScroll: true });
      resolve(id);
    }
    function press(b) {
      if (!b.check || b.check()) finish(b.id);
    }
    function keys(e) {
      if (openDialogs.at(-1) !== me) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        finish(null);
      } else if (e.key === 'Enter') {
        const at = e.target;
        if (at.tagName === 'TEXTAREA' || at.classList?.contains('d-btn')) return;
        const primary = buttons.find((b) => b.primary);
        if (!primary) return;
        e.preventDefault();
        e.stopPropagation();
        press(primary);
      }
    }
    // Only a press that starts and ends on the cover itself closes the dialog.
    let downOnCover = false;
    cover.addEventListener('mousedown', (e) => { downOnCover = e.target === cover; });
    cover.addEventListener('mouseup', (e) => {
      if (downOnCover && e.target === cover) finish(null);
      downOnCover = false;
    });

    openDialogs.push(me);
    document.addEventListener('keydown', keys, true);
    document.body.append(cover);
    if (onOpen) onOpen(box, finish);
    else nodes.at(-1)?.focus();
  });
}

export async function confirmBox(title, text, okLabel, cancelLabel = T('cancel'), danger = false) {
  const id = await dialog(title, text, [
    { id: 'no', label: cancelLabel },
    { id: 'yes', label: okLabel, primary: true, cls: danger ? 'danger' : '' },
  ]);
  return id === 'yes';
}

export function alertBox(text, title = '') {
  return dialog(title, text, [{ id: 'ok', label: T('ok'), primary: true }]);
}

// ---- Centring letters ----

const measure = document.createElement('canvas').getContext('2d');

// Places the element's letters so that their ink, not the font's line box, sits in the middle.
// The element's line height must equal its font size.
export function centerInk(node) {
  const text = node.textContent;
  if (!text) return;
  const cs = getComputedStyle(node);
  const size = parseFloat(cs.fontSize);
  measure.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
  measure.direction = isFa() ? 'rtl' : 'ltr';
  const m = measure.measureText(text);
  const baseline = (size - (m.fontBoundingBoxAscent + m.fontBoundingBoxDescent)) / 2 + m.fontBoundingBoxAscent;
  const inkMiddle = baseline - (m.actualBoundingBoxAscent - m.actualBoundingBoxDescent) / 2;
  const dy = size / 2 - inkMiddle;
  const boxMiddle = (isFa() ? -1 : 1) * m.width / 2;
  const dx = boxMiddle - (m.actualBoundingBoxRight - m.actualBoundingBoxLeft) / 2;
  node.style.transform = `translate(${dx.toFixed(2)}px, ${dy.toFixed(2)}px)`;
}
