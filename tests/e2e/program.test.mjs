// The real program under Xvfb, driven from outside and observed through its trace lines, its data
// files and screenshots. Needs a development build (build/dev/dorvo) for DORVO_HOME.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = join(root, 'build', 'dev', 'dorvo');
const fixtures = join(root, 'tests', 'fixtures');
const shots = join(root, 'test-output', 'e2e');
let display;
let xvfb;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  mkdirSync(shots, { recursive: true });
  // Xvfb picks a free display itself and tells us its number once it is ready.
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
});

after(() => xvfb?.kill());

// One run of the program with its own data folder; trace lines collected as they come.
function start(args = [], home = mkdtempSync(join(tmpdir(), 'dorvo-e2e-'))) {
  const child = spawn(program, args, {
    env: { ...process.env, DISPLAY: display, DORVO_HOME: home, DORVO_TRACE: '1', XDG_RUNTIME_DIR: home,
      GSETTINGS_BACKEND: 'memory' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const run = { child, home, data: join(home, 'Dorvo Data'), trace: '', code: null };
  child.stderr.on('data', (d) => { run.trace += d; });
  run.exited = new Promise((resolve) => child.on('exit', (code) => { run.code = code; resolve(code); }));
  return run;
}

async function waitFor(what, check, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(100);
  }
  assert.fail(`timed out waiting for ${what}`);
}

const count = (text, needle) => text.split(needle).length - 1;

function screenshot(name) {
  execFileSync('import', ['-display', display, '-window', 'root', join(shots, `${name}.png`)]);
}

async function stop(run) {
  run.child.kill('SIGTERM');
  await run.exited;
}

test('the home page draws and a second start hands its files over', { timeout: 120000 }, async () => {
  const first = start();
  try {
    await waitFor('the page asking for its state', () => first.trace.includes('"c":"app:state"'));
    await waitFor('the recent list', () => first.trace.includes('"c":"recents:list"'));
    await sleep(800);
    screenshot('home');

    const files = [join(fixtures, 'rtl-mixed.pdf'), join(fixtures, 'pages-30.pdf')];
    const second = start(files, first.home);
    const code = await Promise.race([second.exited, sleep(10000).then(() => 'still running')]);
    assert.equal(code, 0, 'the second start ends at once with 0');
    assert.ok(!second.trace.includes('show window'), 'the second start shows nothing');
    await waitFor('the files opened', () => count(first.trace, '"c":"doc:open"') >= 1);
  } finally {
    await stop(first);
  }
  // A session end saves both files before the signal ends the program.
  assert.ok(existsSync(join(first.data, 'settings.json')));
  const library = JSON.parse(readFileSync(join(first.data, 'library.json'), 'utf8'));
  assert.ok(library.recents.some((r) => r.name === 'rtl-mixed.pdf' || r.name === 'pages-30.pdf'));
});

test('twelve files open ten windows', { timeout: 180000 }, async () => {
  const files = Array.from({ length: 12 }, (_, i) => join(fixtures, i % 2 ? 'pages-30.pdf' : 'rtl-mixed.pdf'));
  const run = start(files);
  try {
    await waitFor('ten windows', () => count(run.trace, 'show window') >= 10, 120000);
    await sleep(1500);
    assert.equal(count(run.trace, 'show window'), 10);
  } finally {
    await stop(run);
  }
});

test('closing the last window saves both files and ends with 0', { timeout: 120000 }, async () => {
  const run = start([join(fixtures, 'rtl-screen-order.pdf')]);
  await waitFor('the document open', () => run.trace.includes('"c":"win:awake"'));
  await sleep(1000);
  screenshot('reader');
  assert.ok(!existsSync(join(run.data, 'settings.json')));
  // The caption's close button sits at the window's top right corner; the window is centred.
  const geometry = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', 'rtl-screen-order', 'getwindowgeometry'],
    { env: { ...process.env, DISPLAY: display } }).toString();
  const [, x, y] = geometry.match(/Position: (\d+),(\d+)/).map(Number);
  const [, w] = geometry.match(/Geometry: (\d+)x(\d+)/).map(Number);
  execFileSync('xdotool', ['mousemove', String(x + w - 22), String(y + 26), 'click', '1'],
    { env: { ...process.env, DISPLAY: display } });
  const code = await Promise.race([run.exited, sleep(15000).then(() => 'still running')]);
  assert.equal(code, 0);
  assert.ok(existsSync(join(run.data, 'settings.json')));
  assert.ok(existsSync(join(run.data, 'library.json')));
  rmSync(run.home, { recursive: true, force: true });
});

test('dragging the right edge resizes the window and the bounds are saved', { timeout: 120000 }, async () => {
  const run = start();
  const env = { ...process.env, DISPLAY: display };
  try {
    await waitFor('the home page', () => run.trace.includes('"c":"recents:list"'));
    await sleep(800);
    const id = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '.'], { env }).toString().split('\n')[0];
    const geometry = () => {
      const g = execFileSync('xdotool', ['getwindowgeometry', id], { env }).toString();
      const [, x, y] = g.match(/Position: (\d+),(\d+)/).map(Number);
      const [, w, h] = g.match(/Geometry: (\d+)x(\d+)/).map(Number);
      return { x, y, w, h };
    };
    const before = geometry();
    const edgeX = before.x + before.w - 2;
    const midY = before.y + 300;
    for (const args of [['mousemove', edgeX, midY], ['mousedown', 1], ['mousemove', edgeX - 100, midY], ['mouseup', 1]]) {
      execFileSync('xdotool', args.map(String), { env });
      await sleep(300);
    }
    await waitFor('the narrower window', () => geometry().w === before.w - 100, 10000);
    // Saved 600 ms after the last change, written a second later.
    const settings = join(run.data, 'settings.json');
    await waitFor('the saved bounds', () => existsSync(settings) &&
      JSON.parse(readFileSync(settings, 'utf8')).windowBounds?.width === before.w - 100, 10000);
  } finally {
    await stop(run);
  }
});
