// Where the time to the first page goes, in the real program under Xvfb. Figures are printed, never
// asserted.
//
//   node bench/timeline-bench.mjs [runs]      (after `make bench`; DORVO_PROGRAM names another build)
//
// Opens the 300-page text document and the 40 MB image document of the start-up bench and prints,
// as medians from the process start, the page's milestones: its request for index.html, its
// modules run, the host's state answered, the document asked for, its first bytes, pdf.js loaded,
// the document parsed, the viewer's pages laid out, the first page rendered and then painted. The
// page sets the "dorvo:" marks itself; a development build's test script collects them.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchDocuments } from './lib/documents.mjs';
import { startXvfb } from '../tests/e2e/lib.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const program = process.env.DORVO_PROGRAM || join(root, 'build', 'bench', 'dorvo');
const RUNS = Number(process.argv[2]) || 5;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// Runs in the page: once the first page is rendered and the frame after it painted, reports every
// milestone as milliseconds since the epoch, the clock the benchmark started the process by.
const pageScript = `
import(new URL('/ui/readerstate.js', location.href).href).then(({ hooks }) => {
  const at = (t) => Math.round(performance.timeOrigin + t);
  let inner = hooks.pageRendered, told = false;
  const report = (rendered) => {
    const nav = performance.getEntriesByType('navigation')[0] || {};
    const marks = Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, at(m.startTime)]));
    const times = { request: at(nav.fetchStart), modules: at(nav.domContentLoadedEventEnd), ...marks, rendered, painted: at(performance.now()) };
    console.log('BENCH ' + JSON.stringify(times));
  };
  Object.defineProperty(hooks, 'pageRendered', {
    get: () => (...args) => {
      if (!told) {
        told = true;
        const rendered = at(performance.now());
        requestAnimationFrame(() => setTimeout(() => report(rendered)));
      }
      inner?.(...args);
    },
    set: (fn) => { inner = fn; },
  });
});`;

const STEPS = [
  ['request', 'the page requested'],
  ['modules', "the page's modules run"],
  ['dorvo:state', "the host's state answered"],
  ['dorvo:open', 'the document asked for'],
  ['dorvo:token', 'its token'],
  ['dorvo:bytes', 'its first bytes'],
  ['dorvo:pdfjs', 'pdf.js and its viewer loaded'],
  ['dorvo:parsed', 'the document parsed'],
  ['dorvo:pages', "the viewer's pages laid out"],
  ['rendered', 'the first page rendered'],
  ['painted', 'the frame after it painted'],
];

async function oneRun(display, file) {
  const home = mkdtempSync(join(tmpdir(), 'dorvo-timeline-'));
  const script = join(home, 'bench-script.js');
  writeFileSync(script, pageScript);
  const env = { ...process.env, DISPLAY: display, GSETTINGS_BACKEND: 'memory', DORVO_HOME: home,
    XDG_RUNTIME_DIR: home, XDG_DATA_HOME: home, DORVO_DEBUG: '1', DORVO_TEST_SCRIPT: script };
  const started = Date.now();
  const child = spawn(program, [file], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    return await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no page drawn within 60 s')), 60000);
      const read = (d) => {
        const m = String(d).match(/CONSOLE LOG BENCH (\{.*\})/);
        if (!m) return;
        clearTimeout(timer);
        const times = JSON.parse(m[1]);
        resolve(Object.fromEntries(Object.entries(times).map(([k, t]) => [k, t - started])));
      };
      child.stdout.on('data', read);
      child.stderr.on('data', read);
    });
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode === null ? child.on('exit', r) : r()));
    rmSync(home, { recursive: true, force: true });
  }
}

const xvfb = await startXvfb();
try {
  const docs = await benchDocuments(join(root, 'build', 'bench-docs'));
  console.log(`${program}, ${RUNS} runs, medians in ms from the process start (and the step before)`);
  for (const [name, file] of Object.entries(docs)) {
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await oneRun(xvfb.display, file));
    console.log(`${name} document:`);
    let before = 0;
    for (const [key, label] of STEPS) {
      const seen = runs.map((r) => r[key]).filter((t) => Number.isFinite(t));
      if (!seen.length) continue;
      const t = median(seen);
      console.log(`  ${String(t).padStart(6)}  (+${String(t - before).padStart(5)})  ${label}`);
      before = t;
    }
  }
} finally {
  xvfb.stop();
}
