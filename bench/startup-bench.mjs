// Prints how fast the real program starts under Xvfb and how much memory it takes: time from
// process start to the home page's first requests, to a document's first page request, and the
// summed RSS/PSS of the program and its WebKit processes with one and with five windows.
// Run after `make dev`: node bench/startup-bench.mjs [file.pdf]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const program = join(root, 'build', 'dev', 'dorvo');
const pdf = process.argv[2] || join(root, 'tests', 'fixtures', 'pages-30.pdf');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
  { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
const display = await new Promise((resolve) => {
  let t = '';
  xvfb.stdio[3].on('data', (d) => { t += d; if (t.includes('\n')) resolve(`:${t.trim()}`); });
});

function run(args) {
  const home = mkdtempSync(join(tmpdir(), 'dorvo-bench-'));
  const started = performance.now();
  const child = spawn(program, args, {
    env: { ...process.env, DISPLAY: display, DORVO_HOME: home, DORVO_TRACE: '1', XDG_RUNTIME_DIR: home, GSETTINGS_BACKEND: 'memory' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const r = { child, started, trace: '', marks: {} };
  child.stderr.on('data', (d) => {
    r.trace += d;
    for (const [name, needle] of [['home', '"c":"recents:list"'], ['document', '"c":"win:awake"']]) {
      if (!r.marks[name] && r.trace.includes(needle)) r.marks[name] = performance.now() - started;
    }
  });
  return r;
}

async function until(r, name, ms = 60000) {
  const end = Date.now() + ms;
  while (!r.marks[name] && Date.now() < end) await sleep(20);
  return r.marks[name];
}

// The program's process and every descendant (WebKit's web and network processes).
function family(pid) {
  const kids = new Map();
  for (const p of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const ppid = Number(readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(p));
    } catch { /* gone */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(kids.get(all[i]) || []));
  return all;
}

function memory(pid) {
  let rss = 0, pss = 0;
  for (const p of family(pid)) {
    try {
      const s = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(s.match(/^Rss:\s+(\d+)/m)[1]);
      pss += Number(s.match(/^Pss:\s+(\d+)/m)[1]);
    } catch { /* gone */ }
  }
  return `${(rss / 1024).toFixed(0)} MiB RSS, ${(pss / 1024).toFixed(0)} MiB PSS`;
}

async function stop(r) {
  r.child.kill('SIGTERM');
  await new Promise((res) => r.child.on('exit', res));
}

const home = run([]);
console.log(`home page asked for its list: ${(await until(home, 'home')).toFixed(0)} ms after start`);
await sleep(3000);
console.log(`one window: ${memory(home.child.pid)}`);
await stop(home);

const doc = run([pdf]);
console.log(`document opened (${pdf.split('/').pop()}): ${(await until(doc, 'document')).toFixed(0)} ms after start`);
await stop(doc);

const five = run(Array(5).fill(pdf));
await sleep(15000);
console.log(`five windows: ${memory(five.child.pid)}`);
await stop(five);
xvfb.kill();
