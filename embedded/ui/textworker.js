// Reads page texts for find in a worker of its own: a copy of the document is opened here, with
// pdf.js's worker code running in this same thread, and each page's repaired text goes back as
// one string. Ending this worker gives back all that the reading cost.
import './pdf-worker.js'; // pdf.js finds its worker code loaded and starts no worker of its own
import * as pdfjs from './lib/pdfjs/pdf.min.mjs';
import { fixDocument } from './rtlfix.js';
import { FIND_PARAMS, joinText } from './pagetext.js';

// pdf.js's two halves run in this one thread and pass every message through structuredClone, as
// if across threads: some 400 a page, most of them a few numbers asking for or answering
// the next chunk of text. A message of plain values is copied as such, and so is a chunk of a
// page's text, whose sending half puts a fresh list of items in its place once it is sent: the
// same text arrives for a fraction of the time.
const STREAM_CHUNK = 4; // pdf.js's message kind for a stream's chunk
const deepClone = globalThis.structuredClone;
const plain = (value) => Object.values(value).every((v) => v === null || (typeof v !== 'object' && typeof v !== 'function'));
globalThis.structuredClone = (value, options) => {
  if (value?.constructor === Object && !options?.transfer?.length) {
    if (plain(value)) return { ...value };
    if (value.stream === STREAM_CHUNK && Array.isArray(value.chunk?.items)) return { ...value, chunk: { ...value.chunk } };
  }
  return deepClone(value, options);
};

let opened = null;

addEventListener('message', async ({ data }) => {
  if (data?.open) {
    const { bytes, password, options } = data.open;
    opened = pdfjs.getDocument({ ...options, data: bytes, password, disableFontFace: true }).promise.then(fixDocument);
    opened.catch(() => postMessage({ failed: true }));
  } else if (data?.page && opened) {
    try {
      const page = await (await opened).getPage(data.page);
      const { items } = await page.getTextContent(FIND_PARAMS);
      postMessage({ page: data.page, str: joinText(items) });
    } catch {
      postMessage({ page: data.page, error: true });
    }
  }
});
