// pdf.js keeps what it drew of the last ten pages, each a picture of some 5 MiB at a window's
// width (more when zoomed in) with its text layer; twenty pages into a document the window had
// grown by some 110 MiB. Only the pages in view and their neighbours are kept here; a page let go
// is drawn again when it comes back into view, as pdf.js does with its own.
const KEPT_AT_LEAST = 4;

// Whether any part of the page's box lies inside the scroller's view.
function inView(view, box) {
  const r = view.div.getBoundingClientRect();
  return r.bottom > box.top && r.top < box.bottom && r.right > box.left && r.left < box.right;
}

// Watches the viewer's drawing (its `pagerender` events on bus) and lets go of the pages drawn
// longest ago, beyond twice the pages in view and one more.
export function keepFewDrawnPages(viewer, bus, scroller, signal) {
  const drawn = new Set(); // page numbers, the one drawn longest ago first
  bus.on('pagerender', ({ pageNumber }) => {
    drawn.delete(pageNumber);
    drawn.add(pageNumber);
    if (drawn.size <= KEPT_AT_LEAST) return;
    const box = scroller.getBoundingClientRect();
    const views = [...drawn].map((n) => viewer.getPageView(n - 1));
    const seen = new Set(views.filter((v) => v && inView(v, box)).map((v) => v.id));
    const kept = Math.max(KEPT_AT_LEAST, 2 * seen.size + 1);
    for (const view of views) {
      if (drawn.size <= kept) break;
      if (!view || seen.has(view.id)) continue;
      drawn.delete(view.id);
      view.destroy();
    }
  }, { signal });
  // pdf.js keeps with a drawn page what its drawing was made from: the operator list and, for a
  // scanned page, its picture decoded at full size (some 55 MiB for an A4 scan). Pages out of view
  // let them go once drawn; their canvas stays, and only a zoom has to fetch them again. Pages in
  // view keep them, so zooming what is read stays quick.
  bus.on('pagerendered', () => {
    const box = scroller.getBoundingClientRect();
    for (const n of drawn) {
      const view = viewer.getPageView(n - 1);
      if (view?.pdfPage && !view.renderTask && !inView(view, box)) view.pdfPage.cleanup();
    }
  }, { signal });
}

// A page's find highlighter outlives its text layers: pdf.js hands it each new layer's spans and
// texts but never takes them back when the layer is cancelled, so every page read kept its last
// text layer until the document was closed (about 2 MiB a page of text drawn glyph by glyph, which
// grew the window by some 100 MiB in 60 pages). A cancelled layer now lets go of them; the next
// layer of the page hands the highlighter its own.
export function letGoOfCancelledTextLayers(TextLayerBuilder) {
  const cancel = TextLayerBuilder.prototype.cancel;
  TextLayerBuilder.prototype.cancel = function () {
    cancel.call(this);
    this.highlighter?.setTextMapping(null, null);
  };
}

// A click on a page gives the focus to its text layer, which goes when the page's drawing is let
// go; the keys would then scroll nothing. The focus goes back to the scroller instead.
export function keepFocusInPages(scroller, signal) {
  let inside = scroller.contains(document.activeElement); // the focus was last given to the pages
  document.addEventListener('focusin', (e) => { inside = scroller.contains(e.target); }, { signal });
  const lost = new MutationObserver(() => {
    if (inside && document.activeElement === document.body) scroller.focus({ preventScroll: true });
  });
  lost.observe(scroller, { childList: true, subtree: true });
  signal.addEventListener('abort', () => lost.disconnect());
}
