// The text of every page as find reads it, kept for the open document. pdf.js's find controller
// extracts all pages one after the other when the first search starts, which takes seconds in a
// long document. Here the pages are read ahead in the background once the first page is drawn,
// only while no page is being drawn, and the find controller's requests are answered from what
// was read.

// What the find controller asks a page for.
export const FIND_PARAMS = { disableNormalization: true };
const isFindRequest = (params) => params?.disableNormalization === true && !params.includeMarkedContent;
const PAGE_MARK = Symbol.for('dorvo.pagetext');
const TEXTS = Symbol('dorvo.pagetexts');
const WAIT_MS = 50;
// Pages asked of one reader at a time, so that it goes on with the next page while the last one's
// text is on its way, instead of waiting.
const LANES = 4;
const HELPER_LANES = 2;

// Find joins the items' text with a line break after each line's end, and reads nothing else: one
// string per page keeps the same text at a fraction of the memory of thousands of items (a page
// drawn glyph by glyph has one item per glyph).
export const joinText = (items) => items.map((item) => (item.hasEOL ? item.str + '\n' : item.str)).join('');

// Wraps the document's page getter so that each page's text for find is extracted once, and kept
// as find reads it (text and line ends); returns the document, whose `textsRead` counts the pages
// read so far.
export function keepPageTexts(pdf) {
  Object.defineProperty(pdf, TEXTS, { value: new Map() }); // page number -> promise of its text
  const getPage = pdf.getPage;
  pdf.getPage = (...args) => getPage.apply(pdf, args).then((page) => {
    if (page[PAGE_MARK]) return page;
    Object.defineProperty(page, PAGE_MARK, { value: true });
    const getTextContent = page.getTextContent;
    page.getTextContent = function (params) {
      if (!isFindRequest(params)) return getTextContent.call(this, params);
      return keep(pdf, page.pageNumber, () => getTextContent.call(this, params).then(({ items }) => joinText(items)));
    };
    return page;
  });
  return pdf;
}

// Page n's text content, read with read() (a promise of the page's string) unless it is read or
// being read already.
function keep(pdf, n, read) {
  const texts = pdf[TEXTS];
  if (!texts.has(n)) {
    texts.set(n, read().then((str) => {
      pdf.textsRead = (pdf.textsRead || 0) + 1;
      return { items: [{ str, hasEOL: false }], styles: {}, lang: null };
    }, (e) => {
      texts.delete(n); // asked again later
      throw e;
    }));
  }
  return texts.get(n);
}

const idle = () => new Promise((resolve) => {
  if (globalThis.requestIdleCallback) requestIdleCallback(() => resolve(), { timeout: 200 });
  else setTimeout(resolve, 0);
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Reads every page's text ahead, first to last, a few at a time, each when the page is idle and
// `busy` (pages being drawn) is false. `openHelpers` may resolve with readers of page texts that
// work in workers of their own (see openTextWorker): once they are open the pages are read there,
// the document's own worker is left to draw, and what the reading cost is given back when the
// helpers are closed at the end. Until then, or without helpers, the document's worker reads. A
// helper that fails leaves its pages to the document. Ends by itself when the document is closed.
export async function readAhead(pdf, busy, openHelpers = async () => []) {
  const closed = () => pdf.loadingTask.destroyed;
  let helpers = null; // until they are open, the document's own worker reads
  const opening = openHelpers().catch(() => []).then((list) => (helpers = list));
  let next = 1;
  const lane = async (own) => {
    let helper = own;
    for (;;) {
      if (!own && helpers?.length) return; // the helpers took over
      while (next <= pdf.numPages && pdf[TEXTS].has(next)) next++;
      if (next > pdf.numPages || closed()) return;
      const n = next++;
      await idle();
      while (busy()) await sleep(WAIT_MS);
      if (closed()) return;
      if (helper?.broken) helper = null;
      const read = helper
        ? keep(pdf, n, () => helper.text(n))
        : pdf.getPage(n).then((page) => page.getTextContent(FIND_PARAMS));
      await read.catch(() => {}); // the find controller reads it when it gets there
    }
  };
  const helped = opening.then((list) => Promise.all(list.flatMap((helper) => Array.from({ length: HELPER_LANES }, () => lane(helper)))));
  try {
    await Promise.all([...Array.from({ length: LANES }, () => lane(null)), helped]);
  } finally {
    for (const helper of await opening) helper.close();
  }
}

// Opens a copy of the document (its bytes, handed over) in a worker of its own that reads page
// texts and gives back each page's repaired string. Answers { text(n), broken, close() }.
export function openTextWorker(bytes, password, options) {
  const worker = new Worker(new URL('./textworker.js', import.meta.url), { type: 'module', name: 'texts' });
  const waiting = new Map(); // page number -> { resolve, reject }
  let broken = false;
  const failAll = () => {
    broken = true;
    for (const { reject } of waiting.values()) reject(new Error('the text worker failed'));
    waiting.clear();
  };
  worker.addEventListener('message', ({ data }) => {
    if (data?.failed) return failAll();
    const asked = waiting.get(data?.page);
    if (!asked) return; // pdf.js's own greeting, or a page nobody waits for any more
    waiting.delete(data.page);
    if (typeof data.str === 'string') asked.resolve(data.str);
    else asked.reject(new Error(`no text for page ${data.page}`));
  });
  worker.addEventListener('error', failAll);
  worker.postMessage({ open: { bytes, password, options } }, [bytes.buffer]);
  return {
    get broken() {
      return broken;
    },
    text: (n) => new Promise((resolve, reject) => {
      if (broken) return reject(new Error('the text worker failed'));
      waiting.set(n, { resolve, reject });
      worker.postMessage({ page: n });
    }),
    close() {
      worker.terminate();
      failAll();
    },
  };
}
