// Print preparation, figures printed, never asserted:
//
//   node bench/print-bench.mjs      (after `make bench`; DORVO_PROGRAM names another build)
//
// The 300-page text document in the real program under Xvfb: from printDoc() to the moment the
// print dialog would open (every page drawn at 150 dpi, encoded, placed and decoded), as pages per
// second, and the web process's peak memory meanwhile against its own while reading. The dialog
// itself is left out: window.print is replaced by a stand-in that reports. The same preparation in
// Chromium's page (preview store), where the encoder pool has off-screen canvases, for comparison.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeTextDocument } from './lib/documents.mjs';
import { family } from './lib/processes.mjs';
import { startXvfb } from '../tests/e2e/lib.mjs';
import { launchBrowser } from '../tests/page/lib/browser.mjs';
import { startServer } from '../tests/page/lib/server.mjs';
import { openPage } from '../tests/page/lib/page.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const program = process.env.DORVO_PROGRAM || join(root, 'build', 'bench', 'dorvo');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SETTLE_MS = 4000;  // the reading window's own memory is measured meanwhile

const docFolder = join(root, 'build', 'bench-docs');
mkdirSync(docFolder, { recursive: true });
const docs = { text: join(docFolder, 'text-300.pdf') };
if (!existsSync(docs.text)) await makeTextDocument(docs.text);

// Runs in the page, in the program and in Chromium: waits for the first page, lets the window
// settle, then prepares the print and reports how long it took and the pool's size.
const pageSide = (settleMs) => `(async () => {
  const report = (value) => console.log('BENCH ' + JSON.stringify(value));
  const until = async (check) => { for (;;) { const v = await check(); if (v) return v; await new Promise((r) => setTimeout(r, 20)); } };
  const module = (name) => import(new URL('/ui/' + name, location.href).href);
  const { R } = await module('readerstate.js');
  const { printDoc, poolSize } = await module('print.js');
  await until(() => R.pdf && document.querySelector('.page[data-page-number="1"] canvas'));
  report({ ready: R.pages });
  await new Promise((r) => setTimeout(r, ${settleMs}));
  let prepared = 0;
  window.print = () => {
    prepared = performance.now();
    report({ sheets: document.querySelector('#printContainer').children.length });
    dispatchEvent(new Event('afterprint'));
  };
  const started = performance.now();
  await printDoc();
  report({ prepared: prepared - started, pages: R.pages, pool: poolSize(navigator.hardwareConcurrency),
    offscreen: typeof OffscreenCanvas === 'function' });
})().catch((e) => console.log('BENCH ' + JSON.stringify({ error: String(e) })));`;

// PSS in MiB of the program's web processes.
function webPss(pid) {
  let kib = 0;
  for (const p of family(pid)) {
    try {
      if (!readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      kib += Number(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
    } catch { /* gone */ }
  }
  return kib / 1024;
}

async function inProgram() {
  const xvfb = await startXvfb();
  const home = mkdtempSync(join(tmpdir(), 'dorvo-bench-'));
  writeFileSync(join(home, 'script.js'), pageSide(SETTLE_MS));
  mkdirSync(join(home, 'Dorvo Data'));
  writeFileSync(join(home, 'Dorvo Data', 'settings.json'), JSON.stringify({ language: 'en', print: true }));
  const child = spawn(program, [docs.text], {
    env: { ...process.env, DISPLAY: xvfb.display, GSETTINGS_BACKEND: 'memory', DORVO_HOME: home, XDG_RUNTIME_DIR: home,
      XDG_DATA_HOME: home, DORVO_DEBUG: '1', DORVO_SPARE_AFTER: '0', DORVO_TEST_SCRIPT: join(home, 'script.js') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const reports = [];
  const read = (d) => {
    for (const m of String(d).matchAll(/CONSOLE LOG BENCH (.*)$/gm)) reports.push(JSON.parse(m[1]));
  };
  child.stdout.on('data', read);
  child.stderr.on('data', read);
  const seen = (key) => reports.find((r) => key in r || 'error' in r);
  const wait = async (key, ms = 600000) => {
    const end = Date.now() + ms;
    while (!seen(key)) {
      if (Date.now() > end) throw new Error(`no "${key}" from the page`);
      await sleep(50);
    }
    const got = seen(key);
    if (got.error) throw new Error(got.error);
    return got;
  };
  try {
    await wait('ready', 120000);
    // The reading window's own: the lowest of the last samples before printing starts.
    await sleep(SETTLE_MS / 2);
    const own = [];
    for (let i = 0; i < 8; i++) {
      own.push(webPss(child.pid));
      await sleep(150);
    }
    const reading = Math.min(...own);
    let peak = reading;
    while (!seen('prepared')) {
      peak = Math.max(peak, webPss(child.pid));
      await sleep(100);
    }
    const done = await wait('prepared');
    return { ...done, reading, peak };
  } finally {
    child.kill('SIGTERM');
    await new Promise((res) => (child.exitCode !== null ? res() : child.on('exit', res)));
    rmSync(home, { recursive: true, force: true });
    xvfb.stop();
  }
}

async function inChromium() {
  const server = await startServer({ files: { '/bench/text.pdf': docs.text } });
  const browser = await launchBrowser();
  try {
    const { page, close } = await openPage(browser, server.origin, {
      query: 'open=/bench/text.pdf&lang=en', storage: { settings: { language: 'en', print: true } },
    });
    const result = new Promise((resolve, reject) => page.on('console', (m) => {
      const json = /^BENCH (.*)$/.exec(m.text())?.[1];
      const got = json && JSON.parse(json);
      if (got?.error) reject(new Error(got.error));
      else if (got && 'prepared' in got) resolve(got);
    }));
    await page.evaluate(pageSide(500));
    const got = await result;
    await close();
    return got;
  } finally {
    await browser.close();
    await server.close();
  }
}

const rate = (r) => (r.pages / (r.prepared / 1000)).toFixed(1);
const line = (where, r) => `${where}: ${r.pages} pages prepared in ${(r.prepared / 1000).toFixed(1)} s, ${rate(r)} pages/s ` +
  `(goal ≥ 4), pool ${r.pool} workers${r.offscreen ? '' : ' (none: no off-screen canvas, encoding in the page)'}`;

if (!existsSync(program)) throw new Error(`${program} is missing: make bench (or set DORVO_PROGRAM)`);
const ours = await inProgram();
console.log(line('program (WebKitGTK)', ours));
console.log(`  web process memory: ${ours.reading.toFixed(0)} MiB PSS while reading, peak ${ours.peak.toFixed(0)} MiB while ` +
  `preparing, ${(ours.peak - ours.reading).toFixed(0)} MiB above (goal ≤ 400 MiB)`);
console.log(line('Chromium page', await inChromium()));
