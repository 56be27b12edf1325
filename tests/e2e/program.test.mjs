// The real program under Xvfb, driven from outside and observed through its trace lines, its data
// files and screenshots. Needs a development build (build/dev/dorvo) for DORVO_HOME.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { useDisplay, start, stop, waitFor, sleep, count, fixtures, screenshot, waitForWindow, windows, geometry, xdotool,
  tempHome, windowsShown, children, realTimeThreads, realTimeLimits } from './lib.mjs';

useDisplay();

// The window titles name the documents: "NAME.pdf - …".
const titled = (name) => `^${name.replace('.', '\\.')} - `;

test('the home page draws and a second start hands its files over, one window each', { timeout: 120000 }, async () => {
  const first = start();
  try {
    await waitFor('the page asking for its state', () => first.trace.includes('"c":"app:state"'));
    await waitFor('the recent list', () => first.trace.includes('"c":"recents:list"'));
    await sleep(800);
    await screenshot('home');

    const names = ['rtl-mixed.pdf', 'pages-30.pdf', 'rtl-screen-order.pdf'];
    const second = start(names.map((n) => join(fixtures, n)), { home: first.home });
    const code = await Promise.race([second.exited, sleep(10000).then(() => 'still running')]);
    assert.equal(code, 0, 'the second start ends at once with 0');
    assert.ok(!second.trace.includes('show window'), 'the second start shows nothing');
    // The first file goes to the empty window, each further one to a window of its own.
    for (const name of names) await waitForWindow(titled(name));
    assert.equal((await windows('.')).length, 3);
    // The page says it is awake once a document is open and drawn, so "doc:open" has been
    // answered and the recent entry made before the session ends.
    await waitFor('the files drawn', () => count(first.trace, '"c":"win:awake"') >= 3);
  } finally {
    await stop(first);
  }
  // A session end saves both files before the signal ends the program.
  assert.ok(existsSync(join(first.data, 'settings.json')));
  const library = JSON.parse(readFileSync(join(first.data, 'library.json'), 'utf8'));
  assert.ok(library.recents.some((r) => r.name === 'rtl-mixed.pdf' || r.name === 'pages-30.pdf'));
});

// WebKit raises its message threads to real-time priority where the process may (here, run as
// root, it may); one of them once held a core for a second while the UI thread waited behind it.
// Where it may not, it asks a desktop's RealtimeKit over the system bus instead; the bus is out of
// reach here so that only the program's privileges count. What RealtimeKit grants runs under a
// time limit whose soft part comes first, so that WebKit is warned before its process is killed.
test('no thread of the program or of its engine runs at real-time priority, and one granted later is warned before it would be killed', { timeout: 120000 }, async () => {
  const home = tempHome();
  const r = start([join(fixtures, 'pages-30.pdf')], { home, env: { DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(home, 'no-bus')}` } });
  try {
    await waitFor('the document drawn', () => count(r.trace, '"c":"win:awake"') >= 1, 90000);
    const engine = children(r.child.pid).filter((c) => c.comm.startsWith('WebKit'));
    assert.ok(engine.length >= 2, 'the web and network processes are running');
    for (const pid of [r.child.pid, ...engine.map((c) => c.pid)]) {
      assert.deepEqual(realTimeThreads(pid), [], `process ${pid}`);
      const { soft, hard } = realTimeLimits(readFileSync(`/proc/${pid}/limits`, 'utf8')).run;
      assert.ok(soft < hard && hard <= 200000, `process ${pid}: a real-time run may last ${soft}/${hard} us`);
    }
  } finally {
    await stop(r);
  }
});

// Whichever of two starts ends first (the one that handed over), and the one still running.
async function handedAndRunning(a, b) {
  const ended = await Promise.race([a.exited.then(() => a), b.exited.then(() => b), sleep(30000)]);
  assert.ok(ended, 'one of the two starts handed over and ended');
  return [ended, ended === a ? b : a];
}

test('a file handed over while the first start is still starting opens in its window', { timeout: 240000 }, async () => {
  for (const delay of [0, 200, 500, 1000]) {
    const first = start();
    await sleep(delay);
    const second = start([join(fixtures, 'rtl-mixed.pdf')], { home: first.home });
    // At once, either may take the name; the other hands over what it has ("show" or the file).
    const [handed, running] = await handedAndRunning(first, second);
    try {
      assert.equal(handed.code, 0, `after ${delay} ms: the start that handed over ends with 0`);
      await waitForWindow(titled('rtl-mixed.pdf'));
      assert.equal(windowsShown(running), 1, `after ${delay} ms: the file opens in the one window`);
    } finally {
      await stop(running);
    }
  }
});

test('two starts at the same moment make one instance with both files', { timeout: 300000 }, async () => {
  for (let round = 0; round < 10; round++) {
    const home = tempHome();
    const a = start([join(fixtures, 'rtl-mixed.pdf')], { home });
    const b = start([join(fixtures, 'pages-30.pdf')], { home });
    const [handed, running] = await handedAndRunning(a, b);
    try {
      assert.equal(handed.code, 0, `round ${round}`);
      assert.ok(!handed.trace.includes('show window'), `round ${round}: the start that handed over shows nothing`);
      // Its own file's window and one for the file handed over.
      await waitFor(`round ${round}: two windows`, () => windowsShown(running) === 2);
    } finally {
      await stop(running);
    }
  }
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
  await screenshot('reader');
  assert.ok(!existsSync(join(run.data, 'settings.json')));
  // The caption's close button sits at the window's top right corner; the window is centred.
  const { x, y, w } = await geometry(await waitForWindow('rtl-screen-order'));
  await xdotool('mousemove', x + w - 22, y + 26, 'click', 1);
  const code = await Promise.race([run.exited, sleep(15000).then(() => 'still running')]);
  assert.equal(code, 0);
  assert.ok(existsSync(join(run.data, 'settings.json')));
  assert.ok(existsSync(join(run.data, 'library.json')));
  rmSync(run.home, { recursive: true, force: true });
});

test('a program left alone hands the next file to its spare window, which does not keep it running', { timeout: 120000 }, async () => {
  const run = start([join(fixtures, 'rtl-mixed.pdf')], { env: { DORVO_SPARE_AFTER: '1500' } });
  try {
    await waitFor('the spare page ready', () => run.trace.includes('spare window made') && count(run.trace, '"c":"app:state"') >= 2);
    assert.equal(windowsShown(run), 1, 'the spare window is not shown');
    const second = start([join(fixtures, 'pages-30.pdf')], { home: run.home });
    assert.equal(await second.exited, 0);
    await waitForWindow(titled('pages-30.pdf'));
    assert.ok(run.trace.includes('spare window taken'));
    assert.equal(count(run.trace, 'spare window made'), 1, 'no other window was made for the file');
    await waitFor('another spare made', () => count(run.trace, 'spare window made') === 2);
    // Both shown windows closed by their close buttons (the newer one is in front): the program ends.
    for (const name of ['pages-30.pdf', 'rtl-mixed.pdf']) {
      const { x, y, w } = await geometry(await waitForWindow(titled(name)));
      await xdotool('mousemove', x + w - 22, y + 26, 'click', 1);
      await waitFor(`${name} closed`, async () => (await windows(titled(name))).length === 0);
    }
    const code = await Promise.race([run.exited, sleep(15000).then(() => 'still running')]);
    assert.equal(code, 0);
  } finally {
    if (run.code === null) await stop(run);
  }
});

test('dragging the right edge resizes the window and the bounds are saved', { timeout: 120000 }, async () => {
  const run = start();
  try {
    await waitFor('the home page', () => run.trace.includes('"c":"recents:list"'));
    await sleep(800);
    const id = await waitForWindow('.');
    const before = await geometry(id);
    const edgeX = before.x + before.w - 2;
    const midY = before.y + 300;
    for (const args of [['mousemove', edgeX, midY], ['mousedown', 1], ['mousemove', edgeX - 100, midY], ['mouseup', 1]]) {
      await xdotool(...args);
      await sleep(300);
    }
    await waitFor('the narrower window', async () => (await geometry(id)).w === before.w - 100, 10000);
    // Saved 600 ms after the last change, written a second later.
    const settings = join(run.data, 'settings.json');
    await waitFor('the saved bounds', () => existsSync(settings) &&
      JSON.parse(readFileSync(settings, 'utf8')).windowBounds?.width === before.w - 100, 10000);
  } finally {
    await stop(run);
  }
});
