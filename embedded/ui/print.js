// Printing the open document with its typed form values and the edits not yet saved: every page is
// drawn once at 150 dpi, encoded as PNG by a small pool of workers, put into the print container
// as one picture per sheet, and the engine's print dialog is opened.
import { $, el, T, isFa, num, busy, alertBox, onEvent } from './core.js';
import { R, PDFJS } from './readerstate.js';
import { E } from './editstate.js';
import { pathData } from './editlayers.js';

const DPI = 150;
const CLEANUP_DELAY_MS = 500;
const CLEANUP_LATEST_MS = 10 * 60 * 1000;

let running = false;
let printEnded = null;  // the current print's clean-up, once its dialog is open

// Workers for a machine with this many logical processors (4 when the engine does not say).
export const poolSize = (cpus) => Math.max(2, Math.min(6, (cpus || 4) - 1));

// ---- The encoder pool ----

const canEncodeOffPage = () => typeof Worker === 'function' && typeof createImageBitmap === 'function' &&
  typeof OffscreenCanvas === 'function' && 'convertToBlob' in OffscreenCanvas.prototype;

// Workers that turn canvases into PNG blobs: encode(canvas) empties the canvas once its picture is
// taken; stop() ends the workers and fails what is still waiting. Null when there can be none.
function startPool(size) {
  if (!canEncodeOffPage()) return null;
  const workers = [];
  const waiting = new Map();  // id -> { resolve, reject, worker }
  const fail = (worker, error) => {
    for (const [id, w] of waiting) {
      if (worker && w.worker !== worker) continue;
      waiting.delete(id);
      w.reject(error);
    }
  };
  try {
    for (let i = 0; i < size; i++) {
      const worker = new Worker(new URL('printenc.js', import.meta.url), { type: 'module', name: 'print encoder' });
      worker.onmessage = ({ data }) => {
        const w = waiting.get(data?.id);
        if (!w) return;
        waiting.delete(data.id);
        if (data.blob instanceof Blob) w.resolve(data.blob);
        else w.reject(new Error(data.error || 'no picture'));
      };
      worker.onerror = (e) => {
        e.preventDefault();
        fail(worker, new Error(e.message || 'the encoder failed'));
      };
      workers.push(worker);
    }
  } catch (e) {
    console.warn('print: no encoder pool:', e);
    workers.forEach((w) => w.terminate());
    return null;
  }
  let seq = 0;
  return {
    size,
    async encode(canvas) {
      const id = ++seq;
      const bmp = await createImageBitmap(canvas);
      canvas.width = canvas.height = 0;
      const worker = workers[id % size];
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject, worker });
        worker.postMessage({ id, bmp }, [bmp]);
      });
    },
    stop() {
      workers.forEach((w) => w.terminate());
      fail(null, new Error('closed'));
    },
  };
}

// Encoding in the page, one picture at a time, where workers cannot do it.
const inPage = {
  size: 1,
  encode: (canvas) => new Promise((resolve, reject) => canvas.toBlob((blob) => {
    canvas.width = canvas.height = 0;
    if (blob) resolve(blob);
    else reject(new Error('no picture'));
  }, 'image/png')),
  stop() {},
};

// Loaded, not decoded: WebKit keeps what decode() made until the next collection, a page-sized
// buffer per sheet; printing decodes each picture as it draws it.
const loaded = (img) => (img.complete ? Promise.resolve() : new Promise((resolve) => {
  img.addEventListener('load', resolve, { once: true });
  img.addEventListener('error', resolve, { once: true });
}));

// ---- Drawing one page ----

const loadImage = (src) => {
  const img = new Image();
  img.src = src;
  return img.decode().then(() => img, () => null);
};

// The page's edit items over its picture, as the editing layers show them.
async function drawItems(ctx, vp, n) {
  for (const item of E.items) {
    if (item.page !== n) continue;
    const img = item.kind === 'text' ? await loadImage(item.img) : null;
    ctx.save();
    try {
      if (item.kind === 'text') {
        const [x, y] = vp.convertToViewportPoint(item.x, item.y);
        if (img) ctx.drawImage(img, x, y, item.w * vp.scale, item.h * vp.scale);
      } else {
        ctx.transform(...vp.transform);
        ctx.strokeStyle = item.color;
        ctx.lineWidth = item.width;
        ctx.lineCap = 'round';
        ctx.lineJoin = 'round';
        if (item.kind === 'mark') ctx.globalCompositeOperation = 'multiply';
        ctx.stroke(new Path2D(pathData(item.pts)));
      }
    } finally {
      ctx.restore();
    }
  }
}

async function drawPage(pdf, n) {
  const page = await pdf.getPage(n);
  try {
    const vp = page.getViewport({ scale: DPI / 72 });
    const canvas = el('canvas');
    canvas.width = Math.floor(vp.width);
    canvas.height = Math.floor(vp.height);
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({
      canvasContext: ctx, viewport: vp, intent: 'print', annotationMode: PDFJS.lib.AnnotationMode.ENABLE_STORAGE,
    }).promise;
    await drawItems(ctx, vp, n);
    return canvas;
  } finally {
    page.cleanup();
  }
}

// Every page's PNG in page order. The page draws one page at a time while the pool encodes; at
// most twice the pool's size encodings are outstanding, which bounds the pictures held.
async function encodeAll(pdf, encoder, progress) {
  const pages = pdf.numPages;
  const blobs = new Array(pages);
  const outstanding = new Set();
  let done = 0;
  let failure = null;
  for (let n = 1; n <= pages; n++) {
    const canvas = await drawPage(pdf, n);
    if (failure) throw failure;
    const job = encoder.encode(canvas).then((blob) => {
      blobs[n - 1] = blob;
      progress(++done / pages);
    }).catch((e) => { failure ??= e; }).finally(() => outstanding.delete(job));
    outstanding.add(job);
    while (outstanding.size >= 2 * encoder.size) await Promise.race(outstanding);
    if (failure) throw failure;
  }
  await Promise.all(outstanding);
  if (failure) throw failure;
  return blobs;
}

// ---- Printing ----

// A document without a permission list, or whose list cannot be read, may be printed.
async function allowed(pdf) {
  try {
    const flags = await pdf.getPermissions();  // a Set in this pdf.js, a list in older ones
    return !flags || [...flags].includes(PDFJS.lib.PermissionFlag.PRINT);
  } catch {
    return true;
  }
}

function cleanUp(urls) {
  $('printContainer').replaceChildren();
  urls.forEach((url) => URL.revokeObjectURL(url));
  running = false;
}

export async function printDoc() {
  const pdf = R.pdf;
  if (!R.doc || !pdf || running) return;
  running = true;
  if (!(await allowed(pdf))) {
    running = false;
    alertBox(T('print.denied'));
    return;
  }
  const container = $('printContainer');
  container.replaceChildren();
  const urls = [];
  const cover = busy(T('print.preparing'));
  const encoder = startPool(poolSize(navigator.hardwareConcurrency)) || inPage;
  try {
    const percent = isFa() ? '٪' : '%';
    const blobs = await encodeAll(pdf, encoder, (part) => {
      cover.set(`${T('print.preparing')} ${num(Math.round(part * 100))}${percent}`);
    });
    const images = blobs.map((blob) => {
      const url = URL.createObjectURL(blob);
      urls.push(url);
      const img = el('img');
      img.src = url;
      img.alt = '';
      const sheet = el('div');
      sheet.append(img);
      container.append(sheet);
      return img;
    });
    encoder.stop();
    await Promise.all(images.map(loaded));
    cover.close();
  } catch (e) {
    console.warn('print:', e);
    encoder.stop();
    cover.close();
    cleanUp(urls);
    alertBox(T('print.failed'));
    return;
  }
  openDialog(urls);
}

// The engine's print dialog. The pictures stay until the engine says printing ended, and then a
// little longer, since the engine may still be reading them; at the latest after ten minutes.
function openDialog(urls) {
  let latest = 0;
  const ended = (delay = CLEANUP_DELAY_MS) => {
    if (printEnded !== ended) return;
    printEnded = null;
    clearTimeout(latest);
    removeEventListener('afterprint', afterPrint);
    setTimeout(() => cleanUp(urls), delay);
  };
  const afterPrint = () => ended();
  printEnded = ended;
  latest = setTimeout(() => ended(0), CLEANUP_LATEST_MS);
  addEventListener('afterprint', afterPrint);
  window.print();
}

// The host says how printing ended where the engine leaves the print dialog to it.
onEvent('print:ended', (outcome) => {
  printEnded?.();
  if (outcome === 'failed') alertBox(T('print.failed'));
});
