// What the end-to-end tests share: a display of their own (Xvfb), runs of the development build
// with their own data folders, xdotool for keys and windows, screenshots, and the lines a test
// script in the page writes.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const exec = promisify(execFile);

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const program = join(root, 'build', 'dev', 'dorvo');
export const fixtures = join(root, 'tests', 'fixtures');
export const shots = join(root, 'test-output', 'e2e');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const count = (text, needle) => text.split(needle).length - 1;
// How many windows a run has shown (a window shown again counts once).
export const windowsShown = (r) => new Set([...r.trace.matchAll(/ show window (\w+)/g)].map((m) => m[1])).size;

let display;

// A display of our own: Xvfb picks a free number itself and tells it once it is ready.
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const name = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
  return { display: name, stop: () => xvfb.kill() };
}

// Starts Xvfb before the file's tests and ends it after them.
export function useDisplay() {
  let xvfb;
  before(async () => {
    mkdirSync(shots, { recursive: true });
    xvfb = await startXvfb();
    display = xvfb.display;
  });
  after(() => xvfb?.stop());
}

// A fresh home folder for one program run; removed when the test file ends unless DORVO_KEEP_TEMP
// is set (to look at its error.log and data files after a failure).
const homes = [];
export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), 'dorvo-e2e-'));
  homes.push(home);
  return home;
}
process.on('exit', () => {
  if (process.env.DORVO_KEEP_TEMP) return;
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

// One run of the program with its own data folder; stdout and the trace lines (stderr) collected
// as they come. settings: written as settings.json before the start. script: the text of a test
// script the page runs once loaded, which turns on debug mode. env: more environment variables (no
// spare window unless a test asks for one: its page would take the CPU other tests time).
// via: a command that runs the program, given its path and the arguments after its own.
export function start(args = [], { home = tempHome(), settings, script, env: more = {}, via } = {}) {
  const data = join(home, 'Dorvo Data');
  // GTK's recent files list goes to XDG_DATA_HOME: the chooser must not add to the user's own.
  const env = { ...process.env, DISPLAY: display, DORVO_HOME: home, DORVO_TRACE: '1', XDG_RUNTIME_DIR: home,
    XDG_DATA_HOME: home, GSETTINGS_BACKEND: 'memory', DORVO_SPARE_AFTER: '0', ...more };
  if (settings) {
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, 'settings.json'), JSON.stringify(settings));
  }
  if (script) {
    const file = join(home, 'page-script.js');
    writeFileSync(file, script);
    Object.assign(env, { DORVO_DEBUG: '1', DORVO_TEST_SCRIPT: file });
  }
  const child = via ? spawn(via[0], [...via.slice(1), program, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const r = { child, home, data, trace: '', out: '', code: null };
  child.stdout.on('data', (d) => { r.out += d; });
  child.stderr.on('data', (d) => { r.trace += d; });
  r.exited = new Promise((resolve) => child.on('exit', (code) => { r.code = code; resolve(code); }));
  return r;
}

// A process's status line split into its fields, the first being the state (the name, which may
// hold spaces, taken out); null once the process or thread is gone.
function statFields(path) {
  let stat;
  try {
    stat = readFileSync(path, 'utf8');
  } catch {
    return null;
  }
  const close = stat.lastIndexOf(')');
  return { comm: stat.slice(stat.indexOf('(') + 1, close), fields: stat.slice(close + 2).split(' ') };
}

// The process ids whose parent is pid, with their program names (cut to 15 bytes by the system).
export function children(pid) {
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = statFields(`/proc/${name}/stat`);
    if (stat && Number(stat.fields[1]) === pid) out.push({ pid: Number(name), comm: stat.comm });
  }
  return out;
}

// The names of the process's threads scheduled first-in-first-out or round-robin (real time).
export function realTimeThreads(pid) {
  const POLICY = 38; // the 41st field of the status line
  const found = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch { /* gone */ }
  for (const tid of tasks) {
    const stat = statFields(`/proc/${pid}/task/${tid}/stat`);
    if (stat && [1, 2].includes(Number(stat.fields[POLICY]))) found.push(stat.comm);
  }
  return found;
}

// From the text of a process's limits (/proc/PID/limits), soft and hard (Infinity when unlimited):
// the highest real-time priority it may take, and how long, in microseconds, a real-time thread
// may run without a pause.
export function realTimeLimits(text) {
  const limit = (name) => {
    const line = text.split('\n').find((l) => l.startsWith(name));
    const [soft, hard] = line.slice(name.length).trim().split(/\s+/).map((v) => (v === 'unlimited' ? Infinity : Number(v)));
    return { soft, hard };
  };
  return { priority: limit('Max realtime priority'), run: limit('Max realtime timeout') };
}

export async function stop(r) {
  r.child.kill('SIGTERM');
  await r.exited;
}

// What the page's test script reported with console.log('E2E ' + JSON.stringify(value)), in order.
// The engine writes console messages as "SOURCE:LINE:COLUMN: CONSOLE LOG TEXT"; its setting speaks
// of stdout, WebKitGTK 4.1 writes them to stderr, so both are read.
export function reports(r) {
  const found = [];
  for (const text of [r.trace, r.out]) {
    for (const [, json] of text.matchAll(/CONSOLE LOG E2E (.*)$/gm)) found.push(JSON.parse(json));
  }
  return found;
}

// Until check answers something true, which is returned; check may be async.
export async function waitFor(what, check, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() >= end) assert.fail(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export async function xdotool(...args) {
  const { stdout } = await exec('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display } });
  return stdout;
}

// The ids of the shown windows whose title matches the pattern ("" for all).
export async function windows(name = '') {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', name)).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

export async function waitForWindow(name, ms = 30000) {
  return waitFor(`a window named "${name}"`, async () => (await windows(name))[0], ms);
}

// Position and size from xdotool's getwindowgeometry text.
export function parseGeometry(text) {
  const [, x, y] = text.match(/Position: (\d+),(\d+)/).map(Number);
  const [, w, h] = text.match(/Geometry: (\d+)x(\d+)/).map(Number);
  return { x, y, w, h };
}

export async function geometry(id) {
  return parseGeometry(await xdotool('getwindowgeometry', id));
}

export async function screenshot(name) {
  await exec('import', ['-display', display, '-window', 'root', join(shots, `${name}.png`)]);
}

// A session bus of the test's own, in home, where nothing starts by itself: only the services a
// test starts answer. Answers its address and how to stop it.
export async function startSessionBus(home) {
  const config = join(home, 'bus.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${join(home, 'bus')}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.on('exit', () => reject(new Error('dbus-daemon did not start')));
  });
  return { address, stop: () => daemon.kill() };
}

// The stand-ins of tests/e2e/desktop-services.py on a bus: args choose what they offer. lines()
// answers what they were asked so far; send() gives them a command.
export async function startDesktopServices(address, args = []) {
  const child = spawn('/usr/bin/python3', [join(root, 'tests', 'e2e', 'desktop-services.py'), ...args],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  const lines = () => out.split('\n').filter(Boolean);
  await waitFor('the desktop services', () => lines().includes('ready'), 15000);
  return {
    lines,
    send: (command) => child.stdin.write(command + '\n'),
    stop: () => child.kill(),
  };
}

// The colour of one screen pixel as "RRGGBB".
export async function pixel(x, y) {
  const crop = `1x1+${x}+${y}`;
  const { stdout } = await exec('import', ['-display', display, '-window', 'root', '-crop', crop, '-depth', '8', 'txt:-']);
  return stdout.match(/#([0-9A-Fa-f]{6})/)[1].toUpperCase();
}

// One row of screen pixels from (x, y), width long, as "rrggbb" texts.
export async function screenRow(x, y, width) {
  const { stdout } = await exec('import', ['-display', display, '-window', 'root', '-crop', `${width}x1+${x}+${y}`,
    '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 1 << 24 });
  return Array.from({ length: width }, (_, i) => stdout.subarray(i * 3, i * 3 + 3).toString('hex'));
}

// The next step a page's test script reports (or its error).
export async function pageStep(run, step, ms = 60000) {
  const got = await waitFor(`the page's step "${step}"`, () => reports(run).find((r) => r.step === step || r.error), ms);
  assert.equal(got.error, undefined, got.error);
  return got;
}

// A mouse drag in twelve moves, as a hand draws a stroke.
export async function mouseDrag(win, from, to) {
  await xdotool('mousemove', '--window', win, ...from);
  await sleep(150);
  await xdotool('mousedown', 1);
  for (let i = 1; i <= 12; i++) {
    const p = from.map((v, k) => Math.round(v + ((to[k] - v) * i) / 12));
    await xdotool('mousemove', '--window', win, ...p);
    await sleep(30);
  }
  await xdotool('mouseup', 1);
}

// The pixels of one page of a PDF at 72 dpi (one pixel per point), as pdftoppm draws them.
export function pdfPixels(file, page) {
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', String(page), '-l', String(page), file], { maxBuffer: 1 << 26 });
  const [, w, h] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40)).map(Number);
  const offset = ppm.length - w * h * 3;
  return { w, h, at: (x, y) => [...ppm.subarray(offset + (y * w + x) * 3, offset + (y * w + x) * 3 + 3)] };
}
