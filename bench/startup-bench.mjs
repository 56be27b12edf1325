// How fast the real program starts and draws, and how much memory it takes, under Xvfb, with Evince
// opening the same files in the same run for comparison. Figures are printed, never asserted.
//
//   node bench/startup-bench.mjs [runs] [parts]   (after `make bench`, which builds build/bench/dorvo)
//
// parts: a comma-separated choice of home, small, text, images, large, handed, memory (all by default).
//
// From process start: the home page drawn, and the first page of a 2-page and a 300-page text PDF,
// of a 40 MB image-heavy PDF and of a 1 GB one (made on first use, about a minute) on screen. "On
// screen" is judged the same way for both programs: pictures of the window's page area, taken every
// few milliseconds by one helper process (bench/lib/screen.mjs), until a share of it shows content
// (dark or coloured pixels). Dorvo also reports its own "drawn" (pdf.js's render event, then the
// next frame painted) through a development build's test script, and a screenshot is kept from
// that moment to check by eye. With the 1 GB PDF, in runs of their own that take no pictures, the
// UI thread's longest busy stretch as the program itself sees it (a development build's
// DORVO_UI_PROBE lines): from the start, and from the document's first request, until some seconds
// after the first page, while pages come in by ranges. A file handed to the running
// program is timed from the second start to its page drawn, handed soon after the first window
// drew its page (no spare window yet) and once the program has been left alone long enough to have
// made one. Memory: summed RSS and PSS of the program and every process it started (WebKit's web
// and network processes), each process's PSS beside it: with one window showing only the home page
// (what the engine takes before any document), with one reading window and with five, and with the
// image document paged through; and what a settled reading window's drawing worker holds, by the
// web process's anonymous memory before and after the page ends that worker, and the same for the
// spare window's worker, which has loaded pdf.js's code and seen no document.
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchDocuments } from './lib/documents.mjs';
import { anonymousMiB, family } from './lib/processes.mjs';
import { screenGrabber, inkShare } from './lib/screen.mjs';
import { startXvfb, parseGeometry } from '../tests/e2e/lib.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const program = process.env.DORVO_PROGRAM || join(root, 'build', 'bench', 'dorvo');
const shots = join(root, 'test-output', 'bench');
const RUNS = Number(process.argv[2]) || 3;
const PARTS = new Set((process.argv[3] || 'home,small,text,images,large,handed,memory').split(','));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const seconds = (ms) => (ms === undefined ? 'not seen' : `${(ms / 1000).toFixed(2)} s`);

// Runs inside the page: says when the home view or the first document page is on screen.
const pageScript = `
(() => {
  // The frame after the change is painted before a task queued from its animation callback runs.
  const say = (what) => requestAnimationFrame(() => setTimeout(() => console.log('BENCH ' + what)));
  const home = document.getElementById('home');
  const watchHome = () => {
    if (home?.classList.contains('on')) return say('home'), true;
    return false;
  };
  if (!watchHome()) {
    const seen = new MutationObserver(() => watchHome() && seen.disconnect());
    seen.observe(home, { attributes: true, attributeFilter: ['class'] });
  }
  // A user script has no base address of its own: the module is named in full.
  import(new URL('/ui/readerstate.js', location.href).href).then(({ hooks, R }) => {
    let inner = hooks.pageRendered, told = false;
    Object.defineProperty(hooks, 'pageRendered', {
      get: () => (...args) => {
        if (!told) told = true, say('drawn');
        inner?.(...args);
      },
      set: (fn) => { inner = fn; },
    });
    // Every page's text read ahead for find.
    const texts = setInterval(() => {
      if (R.pdf && R.pdf.textsRead >= R.pdf.numPages) clearInterval(texts), say('texts');
    }, 250);
  });
  // The page's request for its document, by the reader's own mark, told with how late it is told.
  new PerformanceObserver((list, observer) => {
    const [asked] = list.getEntriesByName('dorvo:token');
    if (asked) console.log('BENCH open ' + Math.round(performance.now() - asked.startTime)), observer.disconnect();
  }).observe({ type: 'mark', buffered: true });
})();`;

// ---- The display ----

const xvfb = await startXvfb();
const { display } = xvfb;
const xenv = { ...process.env, DISPLAY: display, GSETTINGS_BACKEND: 'memory' };

function screenshot(name) {
  mkdirSync(shots, { recursive: true });
  execFileSync('import', ['-display', display, '-window', 'root', join(shots, `${name}.png`)]);
}

// The largest window a process shows, if it shows one yet.
function windowOf(pid) {
  let ids = [];
  try {
    ids = execFileSync('xdotool', ['search', '--pid', String(pid)], { env: xenv, stdio: ['ignore', 'pipe', 'ignore'] })
      .toString().trim().split('\n');
  } catch { return null; }
  for (const id of ids) {
    try {
      const g = parseGeometry(execFileSync('xdotool', ['getwindowgeometry', id], { env: xenv, stdio: ['ignore', 'pipe', 'ignore'] }).toString());
      if (g.w > 200 && g.h > 200) return g;
    } catch { /* gone meanwhile: xdotool's X error is not shown */ }
  }
  return null;
}

const grabber = screenGrabber(xenv);

// Whether the window's page area shows the page: a share of its pixels dark or coloured. The area
// leaves out the bars at the top and the window's edges; both programs are judged by it.
async function pageOnScreen(g) {
  const area = { x: g.x + Math.round(g.w * 0.1), y: g.y + Math.round(g.h * 0.2), w: Math.round(g.w * 0.8), h: Math.round(g.h * 0.7) };
  return inkShare(await grabber.grab(area)) > 0.005;
}

// From started: the first moment the process's window shows its page. Pictures are taken every
// 10 ms by one helper process, so the watching itself takes little from the program it watches.
async function watchFirstPage(pid, started) {
  let g = null;
  while (performance.now() - started < 60000) {
    g ??= windowOf(pid);
    if (g && await pageOnScreen(g)) return performance.now() - started;
    await sleep(g ? 10 : 5);
  }
  return undefined;
}

// ---- Processes and memory ----

// A reader paging through: a click on the page, then Page Down every 200 ms.
const PAGED = 30;
function readOn(pid) {
  const g = windowOf(pid);
  if (!g) return;
  const keys = Array(PAGED).fill('Next');
  execFileSync('xdotool', ['mousemove', String(g.x + (g.w >> 1)), String(g.y + (g.h >> 1)), 'click', '1', 'key', '--delay', '200', ...keys], { env: xenv });
}

// Summed RSS and PSS of the processes and their descendants, with each process's PSS by the name of
// its program (WebKit's web processes, one a window, and its network process beside the program).
function memory(pids) {
  const m = { rss: 0, pss: 0, each: [] };
  for (const p of pids.flatMap(family)) {
    try {
      const s = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const mb = (field) => Number(s.match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'))[1]) / 1024;
      const name = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0].split('/').pop();
      m.rss += mb('Rss');
      m.pss += mb('Pss');
      m.each.push({ name, pss: mb('Pss') });
    } catch { /* gone */ }
  }
  return m;
}
// A run's web processes, oldest first (pids ascend as /proc lists them).
const webProcesses = (run) => family(run.child.pid).filter((p) => {
  try { return readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('WebProcess'); } catch { return false; }
});
const mib = (m) => {
  const names = [...new Set(m.each.map((e) => e.name))];
  const parts = names.map((n) => `${n} ${m.each.filter((e) => e.name === n).map((e) => e.pss.toFixed(0)).join(' + ')}`);
  return `${m.rss.toFixed(0)} MiB RSS, ${m.pss.toFixed(0)} MiB PSS (${parts.join(', ')})`;
};

async function end(child) {
  if (child.exitCode !== null) return;
  const gone = new Promise((res) => child.on('exit', res));
  child.kill('SIGTERM');
  await Promise.race([gone, sleep(5000)]);
  if (child.exitCode === null) child.kill('SIGKILL');
}

// ---- Dorvo ----

// more: further environment variables; also: more script for the page. run.busy collects the UI
// probe's lines as they come, each stretch at the moment it ended.
function startDorvo(args, more = {}, also = '') {
  const home = mkdtempSync(join(tmpdir(), 'dorvo-bench-'));
  const script = join(home, 'bench-script.js');
  writeFileSync(script, pageScript + also);
  const started = performance.now();
  const env = { ...xenv, DORVO_HOME: home, XDG_RUNTIME_DIR: home, XDG_DATA_HOME: home, DORVO_DEBUG: '1',
    DORVO_TEST_SCRIPT: script, ...more };
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, home, env, started, marks: {}, counts: {}, busy: [] };
  // WebKit writes the page's console lines to stderr or stdout depending on its version.
  const read = (line) => {
    const at = performance.now() - started;
    const bench = line.match(/CONSOLE LOG BENCH (\w+)(?: (\d+))?/);
    if (bench) {
      run.marks[bench[1]] ??= at - Number(bench[2] || 0);
      run.counts[bench[1]] = (run.counts[bench[1]] || 0) + 1;
    }
    const busy = line.match(/ ui: busy (\d+) ms$/);
    if (busy) run.busy.push({ at, ms: Number(busy[1]) });
  };
  createInterface({ input: child.stdout }).on('line', read);
  createInterface({ input: child.stderr }).on('line', read);
  return run;
}

// When the page (or, with times, that many pages) first said name.
async function mark(run, name, { ms = 60000, times = 1 } = {}) {
  const until = Date.now() + ms;
  while ((run.counts[name] || 0) < times && Date.now() < until) await sleep(10);
  return run.marks[name];
}

async function stopDorvo(run) {
  await end(run.child);
  rmSync(run.home, { recursive: true, force: true });
}

// On screen by pictures, as for Evince; the page's own "drawn" is kept beside it.
async function dorvoFirstPage(file, shot) {
  const run = startDorvo([file]);
  const seen = await watchFirstPage(run.child.pid, run.started);
  const drawn = await mark(run, 'drawn');
  if (shot) screenshot(shot);
  await stopDorvo(run);
  return { seen, drawn };
}

// For the 1 GB document, in a run of its own with the UI probe on and no pictures taken (taking a
// picture every 10 ms holds the X server, which the UI thread draws through, and that wait would be
// counted as the program's own): the UI thread's longest busy stretch from the start, from the
// page's request for the document, and from the first page drawn, each until LOADING ms after the
// first page, with the memory at that moment. 0: no stretch of 10 ms or more.
const LOADING = 15000;
async function dorvoWhileLoading(file) {
  const run = startDorvo([file], { DORVO_UI_PROBE: '1' });
  const drawn = await mark(run, 'drawn');
  let figures = {};
  if (drawn !== undefined) {
    await sleep(run.started + drawn + LOADING - performance.now());
    const longest = (from) => Math.max(0, ...run.busy.filter((l) => l.at > from).map((l) => l.ms));
    figures = { busy: longest(0), loading: longest(run.marks.open), afterDrawn: longest(drawn), loaded: memory([run.child.pid]) };
  }
  await stopDorvo(run);
  return figures;
}

// A file handed to the program already running with another one, `after` ms after its first page
// was drawn: from the second start to the new window's page drawn (its own event).
async function dorvoHandedFile(first, file, after) {
  const run = startDorvo([first]);
  await mark(run, 'drawn');
  await sleep(after);
  const started = performance.now();
  const second = spawn(program, [file], { env: run.env, stdio: 'ignore' });
  await mark(run, 'drawn', { times: 2 });
  const at = performance.now() - started;
  await new Promise((res) => (second.exitCode === null ? second.on('exit', res) : res()));
  await stopDorvo(run);
  return at;
}

// ---- Evince ----

const evince = ['/usr/bin/evince'].find(existsSync);

async function evinceFirstPage(file, shot) {
  const started = performance.now();
  const child = spawn(evince, [file], { env: xenv, stdio: 'ignore' });
  const at = await watchFirstPage(child.pid, started);
  if (shot) screenshot(shot);
  await end(child);
  return at;
}

// ---- Figures ----

const docs = await benchDocuments(join(root, 'build', 'bench-docs'), { large: PARTS.has('large') });
const size = (file) => `${(statSync(file).size / 2 ** 20).toFixed(0)} MiB`;
console.log(`documents: ${docs.small} (2 pages of text), ${docs.text} (300 pages of text), `
  + `${docs.images} (${size(docs.images)} of images)`
  + (docs.large ? `, ${docs.large} (${size(docs.large)} of images)` : ''));
console.log(`runs: ${RUNS}, medians shown, all runs in brackets`);

const report = (label, list) => console.log(`${label}: ${seconds(median(list))} [${list.map((v) => seconds(v)).join(', ')}]`);

const homes = [];
for (let i = 0; i < RUNS && PARTS.has('home'); i++) {
  const run = startDorvo([]);
  homes.push(await mark(run, 'home'));
  if (i === 0) screenshot('dorvo-home');
  await stopDorvo(run);
}
if (homes.length) report('Dorvo: home page drawn', homes);

const firstPages = [['small', docs.small], ['text', docs.text], ['images', docs.images]];
for (const [name, file] of firstPages.filter(([name]) => PARTS.has(name))) {
  const seen = [], drawn = [], theirs = [];
  for (let i = 0; i < RUNS; i++) {
    const ours = await dorvoFirstPage(file, i === 0 && `dorvo-${name}`);
    seen.push(ours.seen);
    drawn.push(ours.drawn);
    if (evince) theirs.push(await evinceFirstPage(file, i === 0 && `evince-${name}`));
  }
  report(`Dorvo: first page of the ${name} PDF on screen`, seen);
  report(`Dorvo: first page of the ${name} PDF, the page's own drawn event`, drawn);
  if (evince) {
    report(`Evince: first page of the ${name} PDF on screen`, theirs);
    console.log(`ratio Dorvo/Evince: ${(median(seen) / median(theirs)).toFixed(1)}`);
  }
}

if (PARTS.has('large')) {
  const seen = [], drawn = [], busy = [], loading = [], afterDrawn = [], theirs = [];
  let loaded;
  for (let i = 0; i < RUNS; i++) {
    const ours = await dorvoFirstPage(docs.large, i === 0 && 'dorvo-large');
    seen.push(ours.seen);
    drawn.push(ours.drawn);
    const probed = await dorvoWhileLoading(docs.large);
    busy.push(probed.busy);
    loading.push(probed.loading);
    afterDrawn.push(probed.afterDrawn);
    loaded ??= probed.loaded;
    if (evince) theirs.push(await evinceFirstPage(docs.large, i === 0 && 'evince-large'));
  }
  report('Dorvo: first page of the 1 GB PDF on screen', seen);
  report('Dorvo: first page of the 1 GB PDF, the page\'s own drawn event', drawn);
  const ms = (v) => (v === undefined ? 'not seen' : v === 0 ? 'under 10 ms' : `${v} ms`);
  const stretches = (list) => `${ms(median(list))} [${list.map(ms).join(', ')}]`;
  console.log(`Dorvo: the UI thread's longest busy stretch, start to ${LOADING / 1000} s after the first page: ${stretches(busy)}`);
  console.log(`Dorvo: the same, from the page's request for the document: ${stretches(loading)}`);
  console.log(`Dorvo: the same, after the first page only: ${stretches(afterDrawn)}`);
  if (loaded) console.log(`Dorvo: ${LOADING / 1000} s after the first page of the 1 GB PDF (first run): ${mib(loaded)}`);
  if (evince) {
    report('Evince: first page of the 1 GB PDF on screen', theirs);
    console.log(`ratio Dorvo/Evince: ${(median(seen) / median(theirs)).toFixed(1)}`);
  }
}

if (PARTS.has('handed')) {
  // The spare window is made 10 s after the last window opened.
  for (const [when, after] of [['1.5 s', 1500], ['15 s', 15000]]) {
    const handed = [];
    for (let i = 0; i < RUNS; i++) handed.push(await dorvoHandedFile(docs.text, docs.images, after));
    report(`Dorvo: a file handed to the running program ${when} after its first page, its first page drawn`, handed);
  }
}

if (PARTS.has('memory')) {
  // Memory while the page texts are read ahead, once settled (the spare window made by then, unless
  // turned off), and after paging on. Each further window is counted from settled to settled: five
  // windows read their texts ahead at once, which takes them longer.
  const SETTLED_MS = 18000;
  // What the engine takes before any document is open.
  const bare = startDorvo([], { DORVO_SPARE_AFTER: '0' });
  await mark(bare, 'home');
  await sleep(SETTLED_MS);
  console.log(`Dorvo: one window showing the home page, ${SETTLED_MS / 1000} s later, no spare window: ${mib(memory([bare.child.pid]))}; `
    + `its web process ${anonymousMiB(webProcesses(bare)[0]).toFixed(0)} MiB anonymous`);
  await stopDorvo(bare);

  const one = startDorvo([docs.text]);
  await mark(one, 'drawn');
  await sleep(3000);
  console.log(`Dorvo: one window with the text PDF, 3 s after its first page (page texts still read ahead): ${mib(memory([one.child.pid]))}`);
  await sleep(SETTLED_MS - 3000);
  const oneWindow = memory([one.child.pid]);
  console.log(`Dorvo: the same ${SETTLED_MS / 1000} s after its first page (its spare window made by then, unless turned off): ${mib(oneWindow)}`);
  readOn(one.child.pid);
  await sleep(5000);
  console.log(`Dorvo: the same after paging ${PAGED} pages on: ${mib(memory([one.child.pid]))}`);
  await stopDorvo(one);

  // What a worker holds: the web process's anonymous memory before the page ends the worker (it
  // says "ended") and 8 s after. The page's JavaScript heap alone is a third of it or less, by
  // JSC_logGC=1.
  const WORKER_ENDED_AFTER = 4000;
  const endWorkerLater = `setTimeout(() => { PDFJS.worker.port.terminate(); console.log('BENCH ended'); }, ${SETTLED_MS + WORKER_ENDED_AFTER})`;
  const heldByWorker = async (run, webProcess) => {
    const before = anonymousMiB(webProcess);
    await mark(run, 'ended');
    await sleep(8000);
    const after = anonymousMiB(webProcess);
    return `${before.toFixed(0)} MiB; 8 s after its worker was ended: ${after.toFixed(0)} MiB (the worker held ${(before - after).toFixed(0)} MiB)`;
  };

  // The drawing worker of a settled reading window.
  const ending = startDorvo([docs.text], { DORVO_SPARE_AFTER: '0' }, `
import(new URL('/ui/readerstate.js', location.href).href).then(({ R, PDFJS }) => {
  const texts = setInterval(() => {
    if (!(R.pdf && R.pdf.textsRead >= R.pdf.numPages)) return;
    clearInterval(texts);
    ${endWorkerLater};
  }, 250);
});`);
  await mark(ending, 'texts');
  await sleep(SETTLED_MS);
  console.log(`Dorvo: the reading window's web process, anonymous memory ${SETTLED_MS / 1000} s after its texts were read: `
    + await heldByWorker(ending, webProcesses(ending)[0]));
  await stopDorvo(ending);

  // The same worker before it has seen a document: the spare window's, pdf.js's code loaded alone.
  const spare = startDorvo([], { DORVO_SPARE_AFTER: '1000' }, `
if (location.hash === '#file') import(new URL('/ui/readerstate.js', location.href).href).then(({ PDFJS }) => {
  const loaded = setInterval(() => {
    if (!PDFJS.worker) return;
    clearInterval(loaded);
    PDFJS.worker.promise.then(() => ${endWorkerLater});
  }, 250);
});`);
  await mark(spare, 'home');
  await sleep(SETTLED_MS + 1000);
  console.log(`Dorvo: the spare window's web process, pdf.js and its worker loaded, no document, anonymous memory: `
    + await heldByWorker(spare, webProcesses(spare).at(-1)));
  await stopDorvo(spare);

  // Scanned pages: each picture is decoded at full size, some 55 MiB for an A4 scan.
  const scanned = startDorvo([docs.images]);
  await mark(scanned, 'drawn');
  await sleep(5000);
  readOn(scanned.child.pid);
  await sleep(8000);
  console.log(`Dorvo: one window with the image PDF after paging ${PAGED} pages on: ${mib(memory([scanned.child.pid]))}`);
  await stopDorvo(scanned);

  const five = startDorvo(Array(5).fill(docs.text));
  await mark(five, 'drawn', { ms: 120000, times: 5 });
  const drawn = performance.now();
  await mark(five, 'texts', { ms: 120000, times: 5 });
  const read = (performance.now() - drawn) / 1000;
  await sleep(SETTLED_MS);
  const fiveWindows = memory([five.child.pid]);
  console.log(`Dorvo: five windows, their texts read ahead ${read.toFixed(0)} s after their first pages, then ${SETTLED_MS / 1000} s: ${mib(fiveWindows)}; each further window +${((fiveWindows.pss - oneWindow.pss) / 4).toFixed(0)} MiB PSS`);
  await stopDorvo(five);

  if (evince) {
    const children = [spawn(evince, [docs.text], { env: xenv, stdio: 'ignore' })];
    await sleep(5000);
    const evOne = memory(children.map((c) => c.pid));
    readOn(children[0].pid);
    await sleep(5000);
    const evPaged = memory(children.map((c) => c.pid));
    for (let i = 0; i < 4; i++) children.push(spawn(evince, [docs.text], { env: xenv, stdio: 'ignore' }));
    await sleep(8000);
    const evFive = memory(children.map((c) => c.pid));
    console.log(`Evince: one window: ${mib(evOne)}; after paging ${PAGED} pages on: ${mib(evPaged)}; five windows (one process each): ${mib(evFive)}`);
    for (const c of children) await end(c);
    const evScanned = spawn(evince, [docs.images], { env: xenv, stdio: 'ignore' });
    await sleep(5000);
    readOn(evScanned.pid);
    await sleep(8000);
    console.log(`Evince: one window with the image PDF after paging ${PAGED} pages on: ${mib(memory([evScanned.pid]))}`);
    await end(evScanned);
  } else {
    console.log('Evince: not installed (apt-get install evince), no comparison');
  }
}
console.log(`screenshots: ${shots}`);
grabber.stop();
xvfb.stop();
