// Side panel figures, printed, not asserted: node bench/panel-bench.mjs [runs]
//
// Opens the 300-page text document of the reader benchmark in the reader page (preview store,
// Chromium) with the side panel closed and open, timing the first drawn page from the open
// button's click; then scrolls the panel's page thumbnails from the first page to the last and
// prints the frame times meanwhile, with how many pictures were drawn.
//
// Needs Debian's chromium and the Nazli font (fonts-farsiweb), like the page tests and fixtures.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../tests/page/lib/browser.mjs';
import { startServer } from '../tests/page/lib/server.mjs';
import { openPage } from '../tests/page/lib/page.mjs';
import { PAGES, makeTextDocument } from './lib/documents.mjs';

const RUNS = Number(process.argv[2]) || 7;
const SCROLL_STEP = 60;   // pixels of the thumbnail list per frame, a brisk wheel

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const percentile = (list, p) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * p))];
const ms = (value) => `${value.toFixed(1)} ms`;

// The reader page at home; the open button opens the document (the preview store answers with
// test/sample.pdf); the time runs from the click to the first drawn page.
async function firstPage(browser, origin, panel) {
  const opened = await openPage(browser, origin, { storage: { settings: { panel } } });
  const time = await opened.page.evaluate(async () => {
    const { hooks } = await import('/ui/readerstate.js');
    const drawn = new Promise((resolve) => {
      hooks.pageRendered = () => {
        hooks.pageRendered = null;
        resolve(performance.now());
      };
    });
    const start = performance.now();
    document.querySelector('#btnOpen').click();
    return (await drawn) - start;
  });
  return { ...opened, time };
}

// Scrolls the thumbnail list one step per frame to its end, then waits until the pictures in view
// are drawn; answers the frame times and the pictures drawn.
async function scrollThumbs(page) {
  await page.waitForSelector('#panelThumbs:not([hidden]) .thumb.drawn');
  return page.evaluate(async (step) => {
    const box = document.querySelector('#panelThumbs');
    const frames = [];
    let last = performance.now();
    await new Promise((resolve) => {
      const tick = (now) => {
        frames.push(now - last);
        last = now;
        box.scrollTop += step;
        if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) resolve();
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const end = performance.now();
    while (!document.querySelector(`.thumb[data-page="${document.querySelectorAll('.thumb').length}"].drawn`)) {
      await new Promise((r) => setTimeout(r, 20));
    }
    return { frames: frames.slice(1), settle: performance.now() - end, drawn: document.querySelectorAll('.thumb.drawn').length };
  }, SCROLL_STEP);
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'panel-bench-'));
  try {
    const file = join(dir, 'text-300.pdf');
    await makeTextDocument(file);
    const server = await startServer({ files: { '/ui/test/sample.pdf': file } });
    const browser = await launchBrowser();
    try {
      const closed = [];
      const open = [];
      for (let run = 0; run < RUNS; run++) {
        // Alternating which goes first, so that neither always meets a warmer browser.
        for (const panel of run % 2 ? [true, false] : [false, true]) {
          const opened = await firstPage(browser, server.origin, panel);
          (panel ? open : closed).push(opened.time);
          await opened.close();
        }
      }
      const delay = 100 * (median(open) / median(closed) - 1);
      console.log(`first page of ${PAGES} drawn (median of ${RUNS}): panel closed ${ms(median(closed))}, ` +
        `panel open ${ms(median(open))}, ${delay >= 0 ? '+' : ''}${delay.toFixed(1)}% (limit +5%)`);
      console.log(`  closed: ${closed.map((t) => t.toFixed(0)).join(', ')} ms; open: ${open.map((t) => t.toFixed(0)).join(', ')} ms`);

      const reader = await firstPage(browser, server.origin, true);
      const { frames, settle, drawn } = await scrollThumbs(reader.page);
      const slow = frames.filter((t) => t > 50).length;
      console.log(`thumbnails scrolled from page 1 to ${PAGES}, ${SCROLL_STEP} px a frame: ${frames.length} frames, ` +
        `median ${ms(median(frames))}, 95th percentile ${ms(percentile(frames, 0.95))}, longest ${ms(Math.max(...frames))}, ` +
        `${slow} over 50 ms; last pictures drawn ${ms(settle)} after the end; ${drawn} of ${PAGES} pictures drawn`);
      await reader.close();
    } finally {
      await browser.close();
      await server.close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
