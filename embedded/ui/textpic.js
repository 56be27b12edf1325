// Text pictures: a text drawn once into a PNG at 4 pixels per point, shown on the page and saved
// into the file as the same picture (pdf-lib cannot shape Persian), and the dialog that writes them.
import { el, invoke, isFa, num, T, dialog } from './core.js';
import { E, TEXT_COLORS, TEXT_SIZES, setPrefs } from './editstate.js';

const PX_PER_PT = 4;
const APP_FONT = "Vazirmatn, 'Segoe UI', sans-serif";

const RTL = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;
const STRONG = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFFA-Za-z\u00C0-\u024F]/;

// The first strongly directional character decides; without one, the page's language.
export function textDir(text) {
  const first = STRONG.exec(text)?.[0];
  if (!first) return isFa() ? 'rtl' : 'ltr';
  return RTL.test(first) ? 'rtl' : 'ltr';
}

export const hasRtl = (text) => RTL.test(text);

// The CSS family stack of a font: letters the font lacks come from the app font.
export function fontStack(font) {
  if (!font) return APP_FONT;
  return `"${font.replace(/["'\\]/g, '')}", Vazirmatn, sans-serif`;
}

export async function renderText(text, size, color, bold, font) {
  const px = size * PX_PER_PT;
  const weight = bold ? 700 : 400;
  const cssFont = `${weight} ${px}px ${fontStack(font)}`;
  await document.fonts.load(`${weight} ${px}px Vazirmatn`, text).catch(() => {});
  const lines = text.split(/\r\n|\r|\n/);
  const lineHeight = px * 1.5;
  const pad = px * 0.15;
  const canvas = document.createElement('canvas');
  let ctx = canvas.getContext('2d');
  ctx.font = cssFont;
  const width = Math.max(...lines.map((line) => ctx.measureText(line || ' ').width));
  canvas.width = Math.ceil(width + 2 * pad);
  canvas.height = Math.ceil(lineHeight * lines.length + pad);
  ctx = canvas.getContext('2d');  // resizing resets the context's state
  const rtl = textDir(text) === 'rtl';
  ctx.font = cssFont;
  ctx.fillStyle = color;
  ctx.direction = rtl ? 'rtl' : 'ltr';
  ctx.textAlign = rtl ? 'right' : 'left';
  ctx.textBaseline = 'middle';
  const x = rtl ? canvas.width - pad : pad;
  lines.forEach((line, i) => ctx.fillText(line, x, pad / 2 + lineHeight * (i + 0.5)));
  return { img: canvas.toDataURL('image/png'), w: canvas.width / PX_PER_PT, h: canvas.height / PX_PER_PT };
}

// ---- The text dialog ----

let fontsAsked = null;

// The system's font families, asked once per page.
const systemFonts = () => (fontsAsked ??= invoke('app:fonts').then((list) => (Array.isArray(list) ? list : []), () => []));

function fontList(current, fonts) {
  const select = el('select', 't-font');
  select.setAttribute('aria-label', T('text.font'));
  const names = fonts.filter((f) => f !== 'Vazirmatn');
  if (current && !names.includes(current)) names.push(current);
  for (const [value, label] of [['', T('text.fontApp')], ...names.map((f) => [f, f])]) {
    const option = el('option');
    option.value = value;
    option.textContent = label;
    option.style.fontFamily = fontStack(value);
    select.append(option);
  }
  select.value = current || '';
  return select;
}

function choiceRow(cls, values, current, make, pick) {
  const row = el('div', 't-row ' + cls);
  const buttons = values.map((v) => {
    const b = make(v);
    b.type = 'button';
    b.classList.toggle('on', v === current);
    b.addEventListener('click', () => {
      buttons.forEach((other) => other.classList.toggle('on', other === b));
      pick(v);
    });
    row.append(b);
    return b;
  });
  return row;
}

// Asks for a text and its look; `item` is the text being changed, if any. Answers
// { action: 'ok', text, look } | { action: 'delete' } | null, and keeps the chosen look as the
// preferences whatever closes the dialog.
export async function textDialog(item) {
  const p = E.prefs;
  const look = {
    size: item?.size ?? p.textSize, color: item?.color ?? p.textColor,
    bold: item?.bold ?? p.textBold, font: item ? item.font || '' : p.textFont || '',
  };
  const fonts = await systemFonts();
  const body = el('div', 't-dlg');
  const field = el('textarea', 'd-field t-field');
  field.rows = 2;
  field.placeholder = T('text.hint');
  field.value = item?.text ?? '';
  const font = fontList(look.font, fonts);
  const label = el('label', 't-label');
  label.textContent = T('text.font');
  label.append(font);
  const bold = el('button', 't-bold');
  bold.type = 'button';
  bold.textContent = T('text.bold');
  bold.setAttribute('aria-pressed', String(look.bold));
  bold.classList.toggle('on', look.bold);

  const show = () => {
    field.style.color = look.color;
    field.style.fontWeight = look.bold ? 700 : 400;
    field.style.fontFamily = fontStack(look.font);
    field.dir = field.value.trim() ? textDir(field.value) : (isFa() ? 'rtl' : 'ltr');
  };
  field.addEventListener('input', show);
  font.addEventListener('change', () => { look.font = font.value; show(); });
  bold.addEventListener('click', () => {
    look.bold = !look.bold;
    bold.classList.toggle('on', look.bold);
    bold.setAttribute('aria-pressed', String(look.bold));
    show();
  });
  const sizes = choiceRow('t-sizes', TEXT_SIZES, look.size, (s) => el('button', 't-size', num(s)), (s) => { look.size = s; });
  const colors = choiceRow('t-colors', TEXT_COLORS, look.color, (c) => {
    const b = el('button', 'e-color', `<i style="background:${c}"></i>`);
    b.setAttribute('aria-label', c);
    return b;
  }, (c) => { look.color = c; show(); });
  colors.append(bold);
  body.append(field, label, sizes, colors);
  show();

  const buttons = [
    item && { id: 'delete', label: T('delete'), cls: 'danger start' },
    { id: 'cancel', label: T('cancel') },
    { id: 'ok', label: T('ok'), primary: true },
  ].filter(Boolean);
  const id = await dialog(T('text.title'), body, buttons, false, () => field.focus());
  setPrefs({ textSize: look.size, textColor: look.color, textBold: look.bold, textFont: look.font || undefined });
  if (id === 'delete') return { action: 'delete' };
  if (id !== 'ok') return null;
  return { action: 'ok', text: field.value.trimEnd(), look };
}
