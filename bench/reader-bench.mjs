// Reader page figures, printed, not asserted: node bench/reader-bench.mjs [runs]
//
// Makes a 300-page text-heavy PDF in a temporary folder and opens it in the reader page (preview
// store, Chromium) to measure the time to the first drawn page, the cost of the right-to-left
// repair against pdf.js's own text extraction, and finding a word that only the last page holds.
// For comparison the same file is opened in a bare page with pdf.js's PDFViewer and nothing else.
//
// Needs Debian's chromium and the Nazli font (fonts-farsiweb), like the page tests and fixtures.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../tests/page/lib/browser.mjs';
import { startServer } from '../tests/page/lib/server.mjs';
import { openPage } from '../tests/page/lib/page.mjs';
import { PAGES, TARGET, makeTextDocument } from './lib/documents.mjs';

const RUNS = Number(process.argv[2]) || 5;

// ---- The bare comparison page ----

const barePage = `<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/ui/lib/pdfjs/pdf_viewer.css">
<style>#viewerContainer { position: absolute; inset: 52px 0 0; overflow: auto; }</style></head>
<body><div id="viewerContainer"><div id="viewer" class="pdfViewer"></div></div>
<script type="module" src="/bare/bare.js"></script></body></html>`;

const bareScript = `
window.openBare = async (url) => {
  const start = performance.now();
  const lib = await import('/ui/lib/pdfjs/pdf.min.mjs');
  globalThis.pdfjsLib = lib;
  const ui = await import('/ui/lib/pdfjs/pdf_viewer.mjs');
  lib.GlobalWorkerOptions.workerSrc = '/ui/lib/pdfjs/pdf.worker.min.mjs';
  const data = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const pdf = await lib.getDocument({ data, cMapUrl: '/ui/lib/pdfjs/cmaps/', standardFontDataUrl: '/ui/lib/pdfjs/standard_fonts/' }).promise;
  const eventBus = new ui.EventBus();
  const linkService = new ui.PDFLinkService({ eventBus });
  const container = document.getElementById('viewerContainer');
  const viewer = new ui.PDFViewer({ container, eventBus, linkService });
  linkService.setViewer(viewer);
  const drawn = new Promise((resolve) => eventBus.on('pagerendered', () => resolve(performance.now() - start), { once: true }));
  eventBus.on('pagesinit', () => { viewer.currentScaleValue = 'auto'; });
  viewer.setDocument(pdf);
  linkService.setDocument(pdf);
  return drawn;
};`;

// ---- Measurements ----

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

// Opens the reader page at home and then the document through the open button (the preview store
// answers with test/sample.pdf), timing from the click to the first drawn page.
async function openReader(browser, origin) {
  const opened = await openPage(browser, origin);
  const time = await opened.page.evaluate(async () => {
    const { hooks } = await import('/ui/readerstate.js');
    const earlier = hooks.pageRendered;
    const drawn = new Promise((resolve) => {
      hooks.pageRendered = (...args) => {
        hooks.pageRendered = earlier;
        earlier?.(...args);
        resolve(performance.now());
      };
    });
    const start = performance.now();
    document.querySelector('#btnOpen').click();
    return (await drawn) - start;
  });
  return { ...opened, time };
}

async function openBare(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  const page = await context.newPage();
  await page.goto(`${origin}/bare/index.html`);
  const time = await page.evaluate(() => window.openBare('/bench/doc.pdf'));
  await context.close();
  return time;
}

// getTextContent and fixItems on every tenth page of a separate, unrepaired copy of the document.
function repairCost(page) {
  return page.evaluate(async () => {
    const { fixItems } = await import('/ui/rtlfix.js');
    const data = await (await fetch('/bench/doc.pdf')).arrayBuffer();
    const task = pdfjsLib.getDocument({ data, standardFontDataUrl: '/ui/lib/pdfjs/standard_fonts/' });
    const pdf = await task.promise;
    let extract = 0;
    let repair = 0;
    let items = 0;
    let pages = 0;
    const rounds = 5;
    for (let n = 1; n <= pdf.numPages; n += 10) {
      const p = await pdf.getPage(n);
      const t0 = performance.now();
      const content = await p.getTextContent({ disableNormalization: true });
      const t1 = performance.now();
      for (let i = 0; i < rounds; i++) fixItems(content.items);
      repair += (performance.now() - t1) / rounds;
      extract += t1 - t0;
      items += content.items.length;
      pages++;
    }
    await task.destroy();
    return { extract: extract / pages, repair: repair / pages, items: items / pages };
  });
}

// Searches from page 1 and answers the time until the match on the last page is selected; with
// `folded` false pdf.js matches by its own rules instead of the reader's Persian folding.
function findLast(page, word, folded) {
  return page.evaluate(async ({ word, folded }) => {
    const { R } = await import('/ui/readerstate.js');
    const foldedMatch = R.find.match;
    if (!folded) delete R.find.match;
    R.viewer.currentPageNumber = 1;
    const start = performance.now();
    const done = new Promise((resolve, reject) => {
      const listener = (e) => {
        if (e.state === 3) return;  // still searching
        R.bus.off('updatefindcontrolstate', listener);
        R.find.match = foldedMatch;
        if (R.find.selected.pageIdx === R.pages - 1) resolve(performance.now() - start);
        else reject(new Error(`found on page ${R.find.selected.pageIdx + 1}, state ${e.state}`));
      };
      R.bus.on('updatefindcontrolstate', listener);
    });
    R.bus.dispatch('find', {
      source: null, type: '', query: word, caseSensitive: false,
      entireWord: false, highlightAll: true, findPrevious: false, matchDiacritics: false,
    });
    return done;
  }, { word, folded });
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'reader-bench-'));
  try {
    const file = join(dir, 'text-300.pdf');
    const made = performance.now();
    await makeTextDocument(file);
    console.log(`document: ${PAGES} pages made in ${ms(performance.now() - made)}`);

    const server = await startServer({
      files: { '/ui/test/sample.pdf': file, '/bench/doc.pdf': file },
      routes: {
        '/bare/index.html': { body: barePage, type: 'text/html; charset=utf-8' },
        '/bare/bare.js': { body: bareScript, type: 'text/javascript; charset=utf-8' },
      },
    });
    const browser = await launchBrowser();
    try {
      const ours = [];
      const bare = [];
      for (let run = 0; run < RUNS; run++) {
        // Alternating which goes first, so that neither always meets a warmer browser.
        const order = run % 2 ? ['bare', 'ours'] : ['ours', 'bare'];
        for (const which of order) {
          if (which === 'bare') {
            bare.push(await openBare(browser, server.origin));
          } else {
            const opened = await openReader(browser, server.origin);
            ours.push(opened.time);
            await opened.close();
          }
        }
      }
      const ratio = median(ours) / median(bare);
      console.log(`first page drawn (median of ${RUNS}): reader ${ms(median(ours))}, bare PDFViewer ${ms(median(bare))}, ` +
        `ratio ${ratio.toFixed(2)} (limit 1.20)`);
      console.log(`  reader runs: ${ours.map((t) => t.toFixed(0)).join(', ')} ms; bare runs: ${bare.map((t) => t.toFixed(0)).join(', ')} ms`);

      const reader = await openReader(browser, server.origin);
      const cost = await repairCost(reader.page);
      console.log(`text per page (every tenth page): ${cost.items.toFixed(0)} items; getTextContent ${ms(cost.extract)}, ` +
        `fixItems ${ms(cost.repair)}, ratio ${(100 * cost.repair / cost.extract).toFixed(1)}% (limit 10%)`);

      const cold = await findLast(reader.page, TARGET, true);
      console.log(`find the word on page ${PAGES}, first search (text of all pages extracted and repaired): ${ms(cold)}`);
      const plain = [];
      const folded = [];
      for (let run = 0; run < RUNS; run++) {
        plain.push(await findLast(reader.page, TARGET, false));
        folded.push(await findLast(reader.page, TARGET, true));
      }
      console.log(`find it again (median of ${RUNS}): pdf.js's own matching ${ms(median(plain))}, ` +
        `Persian folding ${ms(median(folded))}`);
      await reader.close();
      const coldPlain = await openReader(browser, server.origin);
      console.log(`first search with pdf.js's own matching, fresh document: ${ms(await findLast(coldPlain.page, TARGET, false))}`);
      await coldPlain.close();
    } finally {
      await browser.close();
      await server.close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
