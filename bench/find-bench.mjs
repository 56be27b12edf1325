// Find timings, printed, not asserted: node bench/find-bench.mjs [runs] [chromium|webkit]
// (after `make dev`; both engines unless one is named)
//
// The 300-page text document of the other benchmarks, whose word TARGET only the last page holds,
// is searched from page 1: the time from Enter to the last page's match, with the search started
// as soon as the first page is drawn and 5 s after it. Beside it the time to the first drawn page,
// in Chromium (the page on its preview store) with the background reading of page texts and
// without it (the page served with reading ahead turned off), and in the real program under
// WebKitGTK (build/dev/dorvo, Xvfb), where the page's test script reports the same moments.
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../tests/page/lib/browser.mjs';
import { startServer, uiRoot } from '../tests/page/lib/server.mjs';
import { openPage } from '../tests/page/lib/page.mjs';
import { startXvfb, start, stop, reports, waitFor } from '../tests/e2e/lib.mjs';
import { PAGES, TARGET, makeTextDocument } from './lib/documents.mjs';

const RUNS = Number(process.argv[2]) || 3;
const ENGINE = process.argv[3];
const WAIT_MS = 5000;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (list) => `${median(list).toFixed(0)} ms (runs ${list.map((t) => t.toFixed(0)).join(', ')})`;

// Runs in the page, in both engines: waits for the first drawn page, then after `wait` ms searches
// from page 1; answers the time to the first page from its own start, the pages read ahead by the
// search and the search's time to the last page's match, in ms.
const measure = `async (target, pages, wait) => {
  const begun = performance.now();
  const { R } = await import(new URL('/ui/readerstate.js', location.href).href);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  while (!R.bus) await sleep(2);
  await new Promise((resolve) => R.bus.on('pagerendered', resolve, { once: true }));
  const drawn = performance.now();
  await sleep(wait);
  const read = R.pdf.textsRead || 0;
  R.viewer.currentPageNumber = 1;
  const start = performance.now();
  const found = new Promise((resolve) => {
    const listener = () => {
      if (R.find.selected.pageIdx !== pages - 1) return;
      R.bus.off('updatefindcontrolstate', listener);
      R.bus.off('updatefindmatchescount', listener);
      resolve(performance.now());
    };
    R.bus.on('updatefindcontrolstate', listener);
    R.bus.on('updatefindmatchescount', listener);
  });
  R.bus.dispatch('find', { source: null, type: '', query: target, caseSensitive: false, entireWord: false,
    highlightAll: true, findPrevious: false, matchDiacritics: false });
  return { drawn: drawn - begun, read, find: (await found) - start };
}`;

// Figures of one engine and variant: a run searched at once gives the first page's time too.
const figures = () => ({ drawn: [], atOnce: [], later: [], read: [] });
function note(f, wait, r) {
  if (wait) {
    f.later.push(r.find);
    f.read.push(r.read);
  } else {
    f.drawn.push(r.drawn);
    f.atOnce.push(r.find);
  }
}
function print(title, from, f) {
  console.log(title);
  console.log(`  first page drawn, from ${from}: ${ms(f.drawn)}`);
  console.log(`  last page's match after Enter, searched at once: ${ms(f.atOnce)}`);
  console.log(`  the same, searched ${WAIT_MS / 1000} s later: ${ms(f.later)} (pages read by then: ${f.read.join(', ')})`);
}

async function chromium(file) {
  const real = readFileSync(join(uiRoot, 'pagetext.js'), 'utf8');
  const off = real.replace('export async function readAhead(', 'export async function readAhead() {}\nasync function unused(');
  const browser = await launchBrowser();
  const servers = {
    with: await startServer({ files: { '/ui/test/sample.pdf': file } }),
    without: await startServer({ files: { '/ui/test/sample.pdf': file }, routes: { '/ui/pagetext.js': { body: off, type: 'text/javascript; charset=utf-8' } } }),
  };
  try {
    for (const [name, server] of Object.entries(servers)) {
      const f = figures();
      for (let run = 0; run < RUNS; run++) {
        for (const wait of [0, WAIT_MS]) {
          // The preview store's open button opens test/sample.pdf, which is the document here.
          const { page, close } = await openPage(browser, server.origin);
          const measured = page.evaluate(`(${measure})(${JSON.stringify(TARGET)}, ${PAGES}, ${wait})`);
          await page.click('#btnOpen');
          note(f, wait, await measured);
          await close();
        }
      }
      print(`Chromium, ${name} reading ahead:`, 'the open button', f);
    }
  } finally {
    await browser.close();
    for (const server of Object.values(servers)) await server.close();
  }
}

async function webkit(file, display) {
  const f = figures();
  for (let run = 0; run < RUNS; run++) {
    for (const wait of [0, WAIT_MS]) {
      const script = `(${measure})(${JSON.stringify(TARGET)}, ${PAGES}, ${wait}).then((r) => console.log('E2E ' + JSON.stringify(r)));`;
      const r = start([file], { script, env: { DISPLAY: display } });
      try {
        note(f, wait, await waitFor('the search', () => reports(r).find((x) => x.find !== undefined), 120000));
      } finally {
        await stop(r);
      }
    }
  }
  print('WebKitGTK (build/dev/dorvo), with reading ahead:', "the page's start", f);
}

const dir = mkdtempSync(join(tmpdir(), 'find-bench-'));
try {
  const file = join(dir, 'text-300.pdf');
  await makeTextDocument(file);
  if (ENGINE !== 'webkit') await chromium(file);
  if (ENGINE !== 'chromium') {
    const xvfb = await startXvfb();
    try {
      await webkit(file, xvfb.display);
    } finally {
      xvfb.stop();
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
