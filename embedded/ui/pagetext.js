// The text of every page as find reads it, kept for the open document. pdf.js's find controller
// extracts all pages one after the other when the first search starts, which takes seconds in a
// long document. Here the pages are read ahead in the background once the first page is drawn,
// only while no page is being drawn, and the find controller's requests are answered from what
// was read.

// What the find controller asks a page for.
const isFindRequest = (params) => params?.disableNormalization === true && !params.includeMarkedContent;
const PAGE_MARK = Symbol.for('dorvo.pagetext');
const WAIT_MS = 50;
// Pages asked at a time: the worker goes on with the next page while this thread takes in and
// repairs the text of the last, instead of waiting for it.
const LANES = 4;

// Wraps the document's page getter so that each page's text for find is extracted once, and kept
// as find reads it (text and line ends); returns the document, whose `textsRead` counts the pages
// read so far.
export function keepPageTexts(pdf) {
  const texts = new Map(); // page number -> promise of its text content
  const getPage = pdf.getPage;
  pdf.getPage = (...args) => getPage.apply(pdf, args).then((page) => {
    if (page[PAGE_MARK]) return page;
    Object.defineProperty(page, PAGE_MARK, { value: true });
    const getTextContent = page.getTextContent;
    page.getTextContent = function (params) {
      if (!isFindRequest(params)) return getTextContent.call(this, params);
      const n = page.pageNumber;
      if (!texts.has(n)) {
        texts.set(n, getTextContent.call(this, params).then(({ items, styles, lang }) => {
          pdf.textsRead = (pdf.textsRead || 0) + 1;
          // Find joins the items' text with a line break after each line's end, and reads nothing
          // else: one string per page keeps the same text at a fraction of the memory of thousands
          // of items (a page drawn glyph by glyph has one item per glyph).
          const str = items.map((item) => (item.hasEOL ? item.str + '\n' : item.str)).join('');
          return { items: [{ str, hasEOL: false }], styles, lang };
        }, (e) => {
          texts.delete(n); // asked again later
          throw e;
        }));
      }
      return texts.get(n);
    };
    return page;
  });
  return pdf;
}

const idle = () => new Promise((resolve) => {
  if (globalThis.requestIdleCallback) requestIdleCallback(() => resolve(), { timeout: 200 });
  else setTimeout(resolve, 0);
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Reads every page's text ahead, first to last, a few at a time, each when the page is idle and
// `busy` (pages being drawn) is false. Ends by itself when the document is closed.
export async function readAhead(pdf, busy) {
  let next = 1;
  const lane = async () => {
    while (next <= pdf.numPages) {
      const n = next++;
      await idle();
      while (busy()) await sleep(WAIT_MS);
      if (pdf.loadingTask.destroyed) return;
      try {
        await (await pdf.getPage(n)).getTextContent({ disableNormalization: true });
      } catch {
        if (pdf.loadingTask.destroyed) return;
      }
    }
  };
  await Promise.all(Array.from({ length: LANES }, lane));
}
