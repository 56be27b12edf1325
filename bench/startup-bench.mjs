// How fast the real program starts and draws, and how much memory it takes, under Xvfb, with Evince
// opening the same files in the same run for comparison. Figures are printed, never asserted.
//
//   node bench/startup-bench.mjs [runs]      (after `make bench`, which builds build/bench/dorvo)
//
// From process start: the home page drawn, and the first page of a 300-page text PDF and of a
// 40 MB image-heavy PDF drawn. Dorvo reports "drawn" from inside its page (pdf.js's own render event,
// then the next frame painted) through a development build's test script; a screenshot
// is taken at that moment to check it by eye. Evince is judged by screenshots alone: its window's
// page area stops being blank. Memory: summed RSS and PSS of the program and every process it
// started (WebKit's web and network processes), with one window and with five.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchDocuments } from './lib/documents.mjs';
import { family } from './lib/processes.mjs';
import { startXvfb, parseGeometry } from '../tests/e2e/lib.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const program = join(root, 'build', 'bench', 'dorvo');
const shots = join(root, 'test-output', 'bench');
const RUNS = Number(process.argv[2]) || 3;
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
  import(new URL('/ui/readerstate.js', location.href).href).then(({ hooks }) => {
    let inner = hooks.pageRendered, told = false;
    Object.defineProperty(hooks, 'pageRendered', {
      get: () => (...args) => {
        if (!told) told = true, say('drawn');
        inner?.(...args);
      },
      set: (fn) => { inner = fn; },
    });
  });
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
      const g = parseGeometry(execFileSync('xdotool', ['getwindowgeometry', id], { env: xenv }).toString());
      if (g.w > 200 && g.h > 200) return g;
    } catch { /* gone meanwhile */ }
  }
  return null;
}

// Whether the window's page area shows something: not blank (white or one flat colour).
function pageAreaDrawn(g) {
  const crop = `${Math.round(g.w * 0.8)}x${Math.round(g.h * 0.7)}+${g.x + Math.round(g.w * 0.1)}+${g.y + Math.round(g.h * 0.2)}`;
  const gray = execFileSync('import', ['-display', display, '-window', 'root', '-crop', crop, '-depth', '8', 'gray:-']);
  let sum = 0, squares = 0;
  for (const v of gray) { sum += v; squares += v * v; }
  const mean = sum / gray.length;
  const sd = Math.sqrt(squares / gray.length - mean * mean);
  return mean < 200 || sd > 20;
}

// ---- Processes and memory ----

function memory(pids) {
  let rss = 0, pss = 0;
  for (const p of pids.flatMap(family)) {
    try {
      const s = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(s.match(/^Rss:\s+(\d+)/m)[1]);
      pss += Number(s.match(/^Pss:\s+(\d+)/m)[1]);
    } catch { /* gone */ }
  }
  return { rss: rss / 1024, pss: pss / 1024 };
}
const mib = (m) => `${m.rss.toFixed(0)} MiB RSS, ${m.pss.toFixed(0)} MiB PSS`;

async function end(child) {
  if (child.exitCode !== null) return;
  const gone = new Promise((res) => child.on('exit', res));
  child.kill('SIGTERM');
  await Promise.race([gone, sleep(5000)]);
  if (child.exitCode === null) child.kill('SIGKILL');
}

// ---- Dorvo ----

function startDorvo(args) {
  const home = mkdtempSync(join(tmpdir(), 'dorvo-bench-'));
  const script = join(home, 'bench-script.js');
  writeFileSync(script, pageScript);
  const started = performance.now();
  const child = spawn(program, args, {
    env: { ...xenv, DORVO_HOME: home, XDG_RUNTIME_DIR: home, XDG_DATA_HOME: home, DORVO_DEBUG: '1',
      DORVO_TEST_SCRIPT: script },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const run = { child, home, marks: {}, counts: {} };
  // WebKit writes the page's console lines to stderr or stdout depending on its version.
  const read = (d) => {
    for (const m of String(d).matchAll(/CONSOLE LOG BENCH (\w+)/g)) {
      if (run.marks[m[1]] === undefined) run.marks[m[1]] = performance.now() - started;
      run.counts[m[1]] = (run.counts[m[1]] || 0) + 1;
    }
  };
  child.stdout.on('data', read);
  child.stderr.on('data', read);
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

async function dorvoFirstPage(file, shot) {
  const run = startDorvo([file]);
  const at = await mark(run, 'drawn');
  if (shot) screenshot(shot);
  await stopDorvo(run);
  return at;
}

// ---- Evince ----

const evince = ['/usr/bin/evince'].find(existsSync);

async function evinceFirstPage(file, shot) {
  const started = performance.now();
  const child = spawn(evince, [file], { env: xenv, stdio: 'ignore' });
  let at;
  while (performance.now() - started < 60000) {
    const g = windowOf(child.pid);
    if (g && pageAreaDrawn(g)) {
      at = performance.now() - started;
      break;
    }
    await sleep(g ? 20 : 5);
  }
  if (shot) screenshot(shot);
  await end(child);
  return at;
}

// ---- Figures ----

const docs = await benchDocuments(join(root, 'build', 'bench-docs'));
console.log(`documents: ${docs.text} (300 pages of text), ${docs.images} (${(readFileSync(docs.images).length / 2 ** 20).toFixed(0)} MiB of images)`);
console.log(`runs: ${RUNS}, medians shown, all runs in brackets`);

const report = (label, list) => console.log(`${label}: ${seconds(median(list))} [${list.map((v) => seconds(v)).join(', ')}]`);

const homes = [];
for (let i = 0; i < RUNS; i++) {
  const run = startDorvo([]);
  homes.push(await mark(run, 'home'));
  if (i === 0) screenshot('dorvo-home');
  await stopDorvo(run);
}
report('Dorvo: home page drawn', homes);

for (const [name, file] of [['text', docs.text], ['images', docs.images]]) {
  const ours = [], theirs = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await dorvoFirstPage(file, i === 0 && `dorvo-${name}`));
    if (evince) theirs.push(await evinceFirstPage(file, i === 0 && `evince-${name}`));
  }
  report(`Dorvo: first page of the ${name} PDF drawn`, ours);
  if (evince) report(`Evince: first page of the ${name} PDF drawn`, theirs);
}

// Memory once the windows have settled.
const one = startDorvo([docs.text]);
await mark(one, 'drawn');
await sleep(3000);
const oneWindow = memory([one.child.pid]);
console.log(`Dorvo: one window with the text PDF: ${mib(oneWindow)}`);
await stopDorvo(one);

const five = startDorvo(Array(5).fill(docs.text));
await mark(five, 'drawn', { ms: 120000, times: 5 });
await sleep(3000);
const fiveWindows = memory([five.child.pid]);
console.log(`Dorvo: five windows: ${mib(fiveWindows)}; each further window +${((fiveWindows.pss - oneWindow.pss) / 4).toFixed(0)} MiB PSS`);
await stopDorvo(five);

if (evince) {
  const children = [spawn(evince, [docs.text], { env: xenv, stdio: 'ignore' })];
  await sleep(5000);
  const evOne = memory(children.map((c) => c.pid));
  for (let i = 0; i < 4; i++) children.push(spawn(evince, [docs.text], { env: xenv, stdio: 'ignore' }));
  await sleep(8000);
  const evFive = memory(children.map((c) => c.pid));
  console.log(`Evince: one window: ${mib(evOne)}; five windows (one process each): ${mib(evFive)}`);
  for (const c of children) await end(c);
} else {
  console.log('Evince: not installed (apt-get install evince), no comparison');
}
console.log(`screenshots: ${shots}`);
xvfb.stop();
