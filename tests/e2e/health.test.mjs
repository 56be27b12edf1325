// The program heals itself: a killed or hung web process gives a new page on the same document
// and place, repeated failures restart the engine and then the program, and a blocked UI thread is
// reported by the watchdog. Only processes whose parent is the program under test are killed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PDFDocument, rgb } from 'pdf-lib';
import { useDisplay, start, stop, waitFor, count, screenshot, waitForWindow, geometry, xdotool, pixel, tempHome,
  sleep, children } from './lib.mjs';

useDisplay();

const PAGES = 30;
// Each page of the test document is one colour, so a pixel tells the page shown.
const colourOf = (page) => [page * 8, 255 - page * 8, 96];
const hex = ([r, g, b]) => [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();

async function colouredPdf(home) {
  const doc = await PDFDocument.create();
  for (let p = 1; p <= PAGES; p++) {
    const page = doc.addPage([400, 400]);
    const [r, g, b] = colourOf(p);
    page.drawRectangle({ x: 0, y: 0, width: 400, height: 400, color: rgb(r / 255, g / 255, b / 255) });
  }
  const file = join(home, 'colours.pdf');
  writeFileSync(file, await doc.save());
  return file;
}

// Kills the web processes of the program (its own children only); answers how many.
function killWebProcesses(pid) {
  const web = children(pid).filter((c) => c.comm === 'WebKitWebProces');
  for (const c of web) process.kill(c.pid, 'SIGKILL');
  return web.length;
}

const errorLog = (r) => (existsSync(join(r.data, 'error.log')) ? readFileSync(join(r.data, 'error.log'), 'utf8') : '');
const pagesAsked = (r) => count(r.trace, '"c":"app:state"');
const drawn = (r) => count(r.trace, '"c":"win:awake"');
const startLine = 'window layer for '; // traced once at each start of the program

// The middle of the window's page area.
async function middle(id) {
  const { x, y, w, h } = await geometry(id);
  return [x + Math.floor(w / 2), y + Math.floor(h / 2) + 40];
}

// Opens the coloured document, goes to its last page and waits until the page has said where it is.
async function readingTheLastPage(r) {
  const id = await waitForWindow('^colours\\.pdf - ', 90000);
  await waitFor('the document drawn', () => drawn(r) >= 1, 90000);
  const [mx, my] = await middle(id);
  await xdotool('mousemove', mx, my);
  const states = count(r.trace, '"c":"doc:state"');
  await xdotool('key', '--window', id, 'End');
  await waitFor('the last page shown', async () => (await pixel(mx, my)) === hex(colourOf(PAGES)));
  await waitFor('the reading state saved', () => count(r.trace, '"c":"doc:state"') > states);
  return { id, at: [mx, my] };
}

test('a killed web process: the window shows the same document at the same page again', { timeout: 240000 }, async () => {
  const home = tempHome();
  const file = await colouredPdf(home);
  const r = start([file], { home });
  try {
    const { at } = await readingTheLastPage(r);
    const asked = pagesAsked(r);
    const killedAt = Date.now();
    assert.ok(killWebProcesses(r.child.pid) >= 1, 'the window has a web process of the program');
    await waitFor('a new page', () => pagesAsked(r) > asked, 60000);
    // The time is printed, not judged: it depends on how busy the machine is.
    await waitFor('the last page again', async () => (await pixel(...at)) === hex(colourOf(PAGES)), 60000);
    console.log(`# kill -> the same page on screen again in ${Date.now() - killedAt} ms`);
    await screenshot('health-after-kill');
    assert.match(errorLog(r), /webview: dorvo:\/\/app\/ui\/index\.html: page process exited \(reason: crashed\)\n/);
  } finally {
    await stop(r);
  }
});

test('a page whose script hangs is rebuilt', { timeout: 240000 }, async () => {
  const home = tempHome();
  const file = await colouredPdf(home);
  // The first page hangs a second after it drew its document (a fixed time could run out before
  // it drew on a loaded machine, and the drawing counted would be the next page's); the one that
  // replaces it does not hang.
  const script = `if (!localStorage.getItem('hung')) {
    localStorage.setItem('hung', '1');
    const drawn = setInterval(() => {
      if (!document.querySelector('#viewerContainer canvas')) return;
      clearInterval(drawn);
      setTimeout(() => { for (;;) {} }, 1000);
    }, 100);
  }`;
  const r = start([file], { home, script });
  try {
    await waitFor('the document drawn', () => drawn(r) >= 1, 90000);
    const hungAt = Date.now();
    await waitFor('the page rebuilt', () => pagesAsked(r) >= 2, 90000);
    await waitFor('the document drawn again', () => drawn(r) >= 2, 90000);
    console.log(`# hang -> page asked again after ${Date.now() - hungAt} ms`);
    assert.match(errorLog(r),
      /page check: dorvo:\/\/app\/ui\/index\.html stopped sending messages \(last one \d+s ago, \d+ in total\): WebKitGTK does not answer at all\n/);
    await waitForWindow('^colours\\.pdf - ');
  } finally {
    await stop(r);
  }
});

// The running program started from this home: the one whose environment names it.
function programIn(home, not) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === not) continue;
    try {
      const env = readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (env.includes(`DORVO_HOME=${home}`) && args.includes('--restarted')) return Number(name);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return 0;
}

// Kills the web process of the program with the id, waiting each time for the new page to draw
// its document (a web process killed while WebKit still launches it ends the whole program with
// an abort inside WebKit), until the error log has the line the given number of times.
async function killUntil(r, pid, line, times = 1) {
  const logged = () => count(errorLog(r), line) >= times;
  for (let kill = 1; kill <= 8; kill++) {
    const asked = pagesAsked(r);
    const shown = drawn(r);
    killWebProcesses(pid);
    try {
      await waitFor(`the page after kill ${kill}`, () => pagesAsked(r) > asked || logged(), 60000);
      if (logged()) return kill;
      await waitFor(`the document drawn after kill ${kill}`, () => drawn(r) > shown, 60000);
    } catch (e) {
      console.log(r.trace.split('\n').filter((l) => !l.includes('CONSOLE') && !l.includes('"hb"')).slice(-30).join('\n'));
      throw e;
    }
  }
  assert.fail(`no "${line}" after 8 kills`);
}

test('kills in a row restart the engine, then the program with its document, and not again within 10 minutes',
  { timeout: 600000 }, async () => {
    const home = tempHome();
    const file = await colouredPdf(home);
    const r = start([file], { home });
    let second = 0;
    try {
      await waitForWindow('^colours\\.pdf - ');
      await waitFor('the document drawn', () => drawn(r) >= 1, 90000);
      const pid = r.child.pid;
      const toEngine = await killUntil(r, pid, '; restarting WebKitGTK');
      const shown = drawn(r);
      await waitFor('the document drawn after the engine restart', () => drawn(r) > shown, 60000);
      const toProgram = await killUntil(r, pid, 'failed again (');
      console.log(`# engine restarted after kill ${toEngine}, program after ${toProgram} more`);
      assert.match(errorLog(r), /page check: dorvo:\/\/app\/ui\/index\.html rebuilt too often\n/);
      assert.match(errorLog(r), /page check: WebKitGTK failed again \(index\.html was rebuilt too often\); starting Dorvo again\n/);
      assert.equal(await r.exited, 0, 'the first process ends with 0');
      second = await waitFor('the program started again', () => programIn(home, pid), 30000);
      // The new program writes to the same output; what it traced begins at its start's line.
      await waitFor('the new program traced', () => count(r.trace, startLine) >= 2, 30000);
      await waitForWindow('^colours\\.pdf - ');
      await waitFor('the document drawn in the new program',
        () => count(r.trace.slice(r.trace.lastIndexOf(startLine)), '"c":"win:awake"') >= 1, 60000);
      const args = readFileSync(`/proc/${second}/cmdline`, 'utf8').split('\0');
      assert.ok(args.includes(`--after=${pid}`) && args.includes(file), args.join(' '));

      // The engine restarts in the new program too, and its next failure is refused.
      await killUntil(r, second, 'failed again (', 2);
      await waitFor('the refusal', () => /restart: Dorvo was started again only (\d+m)?\d+s ago; not doing it again so soon\n/
        .test(errorLog(r)), 30000);
      await sleep(1000);
      assert.ok(existsSync(`/proc/${second}`), 'the restarted program keeps running');
    } finally {
      if (second) process.kill(second, 'SIGTERM');
      if (r.code === null) await stop(r);
    }
  });

test('a blocked UI thread is reported by the watchdog, and again once it is free', { timeout: 240000 }, async () => {
  const script = `window.dorvo.invoke('dev:block', 11).then(() => console.log('E2E "free"'));`;
  const r = start([], { script });
  try {
    await waitFor('the free UI thread', () => r.trace.includes('CONSOLE LOG E2E "free"'), 90000);
    await waitFor('the free-again line', () => errorLog(r).includes('UI thread free again after'), 10000);
    const log = errorLog(r);
    assert.match(log, /UI thread busy for \d+s \(task: onUI\)\n/);
    assert.match(log, /UI thread free again after \d+s\n/);
    assert.equal(count(log, 'UI thread busy for'), 1);
  } finally {
    await stop(r);
  }
});

test('with DORVO_UI_PROBE=1 each busy stretch of the UI thread is traced as it ends, without it nothing', { timeout: 240000 }, async () => {
  const script = `window.dorvo.invoke('dev:block', 0.4).then(() => console.log('E2E "free"'));`;
  const busy = (r) => [...r.trace.matchAll(/ ui: busy (\d+) ms\n/g)].map((m) => Number(m[1]));
  for (const probe of ['1', '']) {
    const r = start([], { script, env: { DORVO_UI_PROBE: probe } });
    try {
      await waitFor('the free UI thread', () => r.trace.includes('CONSOLE LOG E2E "free"'), 90000);
      await sleep(500);
      if (probe) assert.ok(busy(r).some((ms) => ms >= 395 && ms < 1000), `the 0.4 s block seen: ${busy(r)}`);
      else assert.deepEqual(busy(r), []);
    } finally {
      await stop(r);
    }
  }
});
