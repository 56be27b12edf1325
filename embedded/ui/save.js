// Saving the edits into a new PDF: the save dialog, the copy built with pdf-lib from the opened
// file's bytes (strokes as vector paths, texts as the pictures shown, typed form values), and its
// upload to the host, which writes it to the chosen file. The opened file is never changed.
import { S, el, T, invoke, toast, busy, dialog } from './core.js';
import { R } from './readerstate.js';
import { E, hasChanges } from './editstate.js';
import { renderText, hasRtl } from './textpic.js';
import { pathData } from './editlayers.js';
import { lastSection, watchChanges, updateBytes } from './pdfupdate.js';

const TOAST_MS = 4000;
const LATIN1 = /^[\t\n\r\x20-\x7E\xA0-\xFF]*$/;

// ---- pdf-lib, loaded on first use ----

let libLoading = null;

function pdfLib() {
  if (globalThis.PDFLib) return Promise.resolve(globalThis.PDFLib);
  libLoading ??= new Promise((resolve, reject) => {
    const script = el('script');
    script.src = 'lib/pdf-lib.min.js';
    script.onload = () => resolve(globalThis.PDFLib);
    script.onerror = () => {
      script.remove();
      libLoading = null;  // a later save tries again
      reject(new Error('pdf-lib did not load'));
    };
    document.head.append(script);
  });
  return libLoading;
}

// ---- The save flow ----

let saving = false;

function askToSave() {
  const body = el('div');
  const msg = el('p', 'd-msg');
  msg.textContent = T('save.msg');
  body.append(msg);
  let box = null;
  if (E.formsDirty) {
    const label = el('label', 'd-check');
    box = el('input');
    box.type = 'checkbox';
    box.checked = true;
    label.append(box, T('save.flatten'));
    body.append(label);
  }
  return dialog(T('save.title'), body, [
    { id: 'cancel', label: T('cancel') },
    { id: 'save', label: T('edit.save'), primary: true },
  ]).then((id) => (id === 'save' ? { flatten: !!box?.checked } : null));
}

export const suggestedName = (name) => name.replace(/\.pdf$/i, '') + T('edited') + '.pdf';

// The engine frees a large buffer only at its next garbage collection, so a few saves in a row
// would hold several copies of the document; detaching one frees it at once.
const release = (buffer) => buffer.detached || buffer.transfer?.(0);

// addr is "/save/TOKEN" for a whole copy, or "/save/TOKEN/DOC" for an update that the host puts
// after the bytes of the open document DOC.
async function upload(addr, bytes) {
  // WebKitGTK crashes on Blob bodies; an ArrayBuffer goes through, without a copy when the bytes
  // fill their buffer (pdf-lib's output does).
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  const body = whole ? bytes.buffer : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const res = await fetch(addr, { method: 'POST', headers: { 'Content-Type': 'application/pdf' }, body });
  const answer = await res.json();
  release(body);
  return answer;
}

// The copy goes to the host as an update to the opened file when the file allows one; whole when
// it does not, or when the file changed on disk since it was opened (the host then answers
// "changed" and keeps the token).
async function saveCopy(edited, target) {
  if (!S.native) {
    await edited.whole();
    return { ok: true, path: target.path };
  }
  if (edited.update) {
    const answer = await upload(`/save/${target.token}/${R.doc.token}`, await edited.update());
    if (answer?.error !== 'changed') return answer;
  }
  return upload('/save/' + target.token, await edited.whole());
}

const failed = (error) => toast(T(error === 'same' ? 'save.same' : 'save.failed'), TOAST_MS);

// The whole save; openSaved(path) is called with the new file. Answers whether it was saved.
export async function saveEdits({ openSaved }) {
  if (saving || !R.doc) return false;
  if (!hasChanges()) {
    toast(T('nothing'));
    return false;
  }
  saving = true;
  let cover = null;
  // Taking the opened file's bytes from pdf.js costs a copy of the whole file, and pdf-lib loads on
  // first use: both happen while the user answers the dialogs (failures count once needed).
  const bytes = openedBytes();
  bytes.catch(() => {});
  pdfLib().catch(() => {});
  try {
    const choice = await askToSave();
    if (!choice) return false;
    let target;
    try {
      target = await invoke('doc:saveAs', suggestedName(R.doc.name));
    } catch (e) {
      failed(e.message);
      return false;
    }
    if (!target) return false;
    cover = busy(T('saving'));
    const answer = await saveCopy(await buildEdited(choice.flatten, bytes), target);
    cover.close();
    cover = null;
    if (!answer?.ok) {
      failed(answer?.error);
      return false;
    }
    toast(T('saved'));
    openSaved(answer.path);
    return true;
  } catch (e) {
    console.warn('save:', e);
    cover?.close();
    failed();
    return false;
  } finally {
    saving = false;
    bytes.then((b) => release(b.buffer), () => {});  // the copies hold their own bytes
  }
}

// ---- Building the copy ----

// The opened file's bytes as pdf.js has them: the same bytes as on disk, without reading the file
// through the engine once more. pdf.js answers with a copy of its own, which is ours to keep and to
// detach; copying it once more would cost as much as the answer.
async function openedBytes() {
  const data = await R.pdf.getData();
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

const colorOf = (lib, hex) => lib.rgb(...[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255));

async function drawItems(lib, doc) {
  const pages = doc.getPages();
  for (const item of E.items) {
    const page = pages[item.page - 1];
    if (!page) continue;
    if (item.kind === 'text') {
      const vp = (await R.pdf.getPage(item.page)).getViewport({ scale: 1 });
      const [vx, vy] = vp.convertToViewportPoint(item.x, item.y);
      const [x0, y0] = vp.convertToPdfPoint(vx, vy + item.h);
      const [x1, y1] = vp.convertToPdfPoint(vx + item.w, vy + item.h);
      const angle = Math.round(Math.atan2(y1 - y0, x1 - x0) * 180 / Math.PI);
      const image = await doc.embedPng(item.img);
      page.drawImage(image, { x: x0, y: y0, width: item.w, height: item.h, rotate: lib.degrees(angle) });
    } else {
      page.drawSvgPath(pathData(item.pts.map(([x, y]) => [x, -y])), {
        x: 0, y: 0, borderColor: colorOf(lib, item.color), borderWidth: item.width,
        borderLineCap: lib.LineCapStyle.Round,
        ...(item.kind === 'mark' && { blendMode: lib.BlendMode.Multiply }),
      });
    }
  }
}

// "12R", or "12R3" when the generation is not 0: pdf.js's key for an annotation.
const refKey = (ref) => `${ref.objectNumber}R${ref.generationNumber || ''}`;

// A typed value that Helvetica cannot show becomes a picture appearance on each of the field's
// widgets, in the field's alignment.
async function pictureAppearance(lib, doc, field, widget, text, fontSize) {
  const { width, height } = widget.getRectangle();
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const multi = field.isMultiline();
  const size = fontSize > 0 ? fontSize : Math.max(6, Math.min(multi ? 11 : 0.62 * h, 14));
  const pic = await renderText(text, size, '#000000', false, '');
  let pw = Math.min(pic.w, w - 2);
  let ph = pic.h * (pw / pic.w);
  if (ph > h) {
    pw *= h / ph;
    ph = h;
  }
  const q = field.acroField.getQuadding();
  const x = q === 1 ? (w - pw) / 2 : q === 2 ? w - pw - 1 : q === 0 ? 1 : hasRtl(text) ? w - pw - 1 : 1;
  const y = multi ? h - ph - 1 : (h - ph) / 2;
  const image = await doc.embedPng(pic.img);
  const stream = doc.context.formXObject([
    lib.pushGraphicsState(),
    lib.concatTransformationMatrix(pw, 0, 0, ph, x, y),
    lib.drawObject('Im0'),
    lib.popGraphicsState(),
  ], { BBox: [0, 0, w, h], Resources: { XObject: { Im0: image.ref } } });
  widget.setNormalAppearance(doc.context.register(stream));
}

const fontSizeOf = (da) => Number(/([\d.]+)\s+Tf/.exec(da || '')?.[1]) || 0;

async function writeText(lib, doc, field, value, helvetica) {
  const text = String(value ?? '');
  if (LATIN1.test(text)) {
    field.setText(text);
    field.updateAppearances(helvetica);
    return;
  }
  field.acroField.dict.set(lib.PDFName.of('V'), lib.PDFHexString.fromText(text));
  for (const widget of field.acroField.getWidgets()) {
    const size = fontSizeOf(widget.getDefaultAppearance() ?? field.acroField.getDefaultAppearance());
    await pictureAppearance(lib, doc, field, widget, text, size);
  }
}

function writeChoice(field, value, helvetica) {
  const values = (Array.isArray(value) ? value : [value]).filter((v) => v != null && v !== '').map(String);
  if (!values.length) field.clear();
  else field.select(values.length === 1 ? values[0] : values);
  if (values.every((v) => LATIN1.test(v))) field.updateAppearances(helvetica);
}

async function writeForm(lib, doc) {
  const storage = R.pdf.annotationStorage.serializable.map;
  if (!storage) return;
  const form = doc.getForm();
  const widgets = new Map();  // pdf.js key -> [field, widget]
  for (const field of form.getFields()) {
    for (const widget of field.acroField.getWidgets()) {
      const ref = doc.context.getObjectRef(widget.dict);
      if (ref) widgets.set(refKey(ref), [field, widget]);
    }
  }
  const helvetica = await doc.embedFont(lib.StandardFonts.Helvetica);
  const done = new Set();
  for (const [key, stored] of storage) {
    const [field, widget] = widgets.get(key) || [];
    const value = stored?.value;
    if (!field || value === undefined) continue;
    try {
      if (field instanceof lib.PDFTextField) {
        if (done.has(field)) continue;
        done.add(field);
        await writeText(lib, doc, field, value, helvetica);
      } else if (field instanceof lib.PDFCheckBox) {
        if (value) field.check();
        else field.uncheck();
      } else if (field instanceof lib.PDFRadioGroup) {
        if (value === true) field.acroField.setValue(widget.getOnValue());
      } else if (field instanceof lib.PDFDropdown || field instanceof lib.PDFOptionList) {
        writeChoice(field, value, helvetica);
      }
    } catch (e) {
      console.warn(`save: form field ${field.getName()} skipped:`, e);
    }
  }
}

// The opened file (its bytes when already taken) in pdf-lib with the edits drawn and written, to be
// written out whole, or as an update (none when the file's end is not plain enough to build on).
export async function buildEdited(flatten, opened = openedBytes()) {
  const [lib, bytes] = await Promise.all([pdfLib(), opened]);
  const doc = await lib.PDFDocument.load(bytes, { updateMetadata: false });
  const section = lastSection(bytes);
  const changes = section && watchChanges(lib, doc.context, section);
  await drawItems(lib, doc);
  if (E.formsDirty) {
    await writeForm(lib, doc);
    if (flatten) {
      try {
        doc.getForm().flatten({ updateFieldAppearances: false });
      } catch (e) {
        console.warn('save: flattening failed:', e);
      }
    }
  }
  const last = bytes[bytes.length - 1];
  return {
    whole: () => doc.save({ updateFieldAppearances: false }),
    update: section && (async () => {
      await doc.flush();  // pictures and fonts go into the document only now
      return updateBytes(lib, doc.context, changes(), section, bytes.length, last === 10 || last === 13);
    }),
  };
}
