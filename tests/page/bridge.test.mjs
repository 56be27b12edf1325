// The bridge script in Chromium, with a stand-in for the engine's web-message object: the stand-in
// records what the page posts and lets a test deliver the host's messages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

// A fault may leave a promise in the page unsettled: fail instead of waiting for ever.
const limit = { timeout: 60_000 };

const W = 800;
const H = 600;

const shells = {
  main: { kind: 'main', nativeRegions: false, resizable: true },
  fixed: { kind: 'main', nativeRegions: false, resizable: false },
  native: { kind: 'main', nativeRegions: true, resizable: true },
  other: { kind: 'viewer', nativeRegions: false, resizable: true },
};

// The stand-in for chrome.webview, put in place before the bridge loads. Options come from the
// page's query: webview=0 (none), drop=0 (no posting with file objects), taken=1 (window.dorvo
// exists already), frames=manual (animation frames run only when the test steps them).
function fakeEngine(q) {
  let js = 'window.posted = []; window.dropped = []; window.downs = [];\n';
  if (q.get('frames') === 'manual') {
    js += `let queued = [];
window.requestAnimationFrame = (fn) => { queued.push(fn); return queued.length; };
window.stepFrame = () => { const run = queued; queued = []; for (const fn of run) fn(performance.now()); };\n`;
  }
  if (q.get('webview') !== '0') {
    js += `const wv = new EventTarget();
wv.postMessage = (text) => posted.push(text);
window.chrome = { webview: wv };
window.deliver = (data) => wv.dispatchEvent(new MessageEvent('message', { data }));\n`;
    if (q.get('drop') !== '0') {
      js += 'wv.postMessageWithAdditionalObjects = (text, objs) => dropped.push([text, Array.from(objs, (f) => f.name)]);\n';
    }
  }
  if (q.get('taken') === '1') js += 'window.dorvo = { mine: true };\n';
  return js;
}

// Three bars: the caption bar (title, marked filler, a zero-width dot, caption buttons), a second
// caption bar full of elements that must not start a drag, and a plain toolbar whose marked middle
// is zero wide and sits between gaps.
function fixture(q) {
  const mark = q.get('marks') === '0' ? '' : ' data-still-split';
  return `<!doctype html>
<html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>bridge</title>
<style>
  html, body { margin: 0; }
  body { font: 14px sans-serif; }
  .appbar, .toolbar { position: relative; display: flex; align-items: center; }
  #bar { margin-top: 8px; height: 40px; padding: 0 10px; }
  #title { flex: none; width: 100px; }
  .fill { flex: 1; align-self: stretch; }
  .dot { position: absolute; left: 400px; top: 0; width: 0; height: 10px; }
  #bar .caption-btns { flex: none; width: 120px; display: flex; }
  #bar .caption-btns > button { flex: 1; }
  #tools { height: 40px; margin-top: 10px; gap: 6px; }
  #tools > * { flex: none; width: 50px; height: 24px; box-sizing: border-box; }
  #strip { justify-content: space-between; height: 30px; margin-top: 10px; }
  #strip > .l { width: 200px; }
  #strip > .r { width: 150px; }
</style>
<script>${fakeEngine(q)}</script>
<script src="/__bridge/main.js"></script>
</head><body>
<div class="appbar" id="bar">
  <span id="title">Dorvo</span>
  <div class="fill"${mark}></div>
  <i class="dot"></i>
  <div class="caption-btns"><button data-cap="min">_</button><button data-cap="max">+</button><button data-cap="close">x</button></div>
</div>
<div class="appbar" id="tools">
  <span id="plain">drag</span>
  <button id="x-button">b</button>
  <input id="x-input">
  <select id="x-select"><option>1</option></select>
  <textarea id="x-textarea"></textarea>
  <a id="x-a" href="#">a</a>
  <label id="x-label">l</label>
  <span id="x-editable" contenteditable>e</span>
  <div class="search"><span id="x-search">s</span></div>
  <span class="speed-chip" id="x-chip">1x</span>
  <div class="caption-btns"><span id="x-caption">c</span></div>
  <div data-no-drag><b id="x-nodrag">n</b></div>
</div>
<div class="toolbar" id="strip"><span class="l"></span><span${mark}></span><span class="r"></span></div>
<main id="main" style="height: 300px">text</main>
<script>document.addEventListener('mousedown', (e) => downs.push(e.defaultPrevented));</script>
</body></html>`;
}

const routes = {
  '/t/bridge.html': (req) => ({
    body: fixture(new URL(req.url, 'http://x').searchParams),
    type: 'text/html; charset=utf-8',
  }),
};

let browser;
const servers = new Map();

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await Promise.all([...servers.values()].map((s) => s.close()));
});

// One page per test; table cases load their own document into it.
async function open(t, options) {
  const page = await browser.newPage({ viewport: { width: W, height: H } });
  t.after(() => page.close());
  page.on('pageerror', (e) => page.pageErrors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') page.consoleErrors.push(m.text()); });
  await load(page, options);
  return page;
}

async function load(page, { shell = 'main', query = '' } = {}) {
  if (!servers.has(shell)) servers.set(shell, await startServer({ routes, shell: shells[shell] }));
  page.pageErrors = [];
  page.consoleErrors = [];
  await page.goto(`${servers.get(shell).origin}/t/bridge.html${query}`);
}

const host = (page, msg) => page.evaluate((text) => window.deliver(text), 'T:' + JSON.stringify(msg));
const isBands = (text) => text.startsWith('{"c":"bands"');
// What the page posted, bands left out.
const sent = async (page) => (await page.evaluate(() => window.posted)).filter((m) => !isBands(m));
const bandsSent = async (page) =>
  (await page.evaluate(() => window.posted)).filter(isBands).map((m) => JSON.parse(m).a);
const frames = (page, n = 3) => page.evaluate((n) => new Promise((done) => {
  const next = () => (n-- > 0 ? requestAnimationFrame(next) : done());
  next();
}), n);

async function until(what, probe, ms = 10_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Waits for the n-th bands message and answers all received so far.
const bandsUntil = (page, n) => until(`bands message ${n}`, async () => {
  const all = await bandsSent(page);
  return all.length >= n && all;
});

async function press(page, selector, options) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, options);
}

// Runs fn and answers what the page posted meanwhile, bands left out.
async function postedBy(page, fn) {
  const before = (await sent(page)).length;
  await fn();
  return (await sent(page)).slice(before);
}

const msg = (c, a = []) => JSON.stringify({ c, a });

test('start-up differs by window kind and size: classes, edge strips, win:state once, bands', limit, async (t) => {
  const cases = [
    { shell: 'main', classes: ['custom-caption', 'native-shell'], strips: 8, bands: true },
    { shell: 'fixed', classes: ['custom-caption', 'native-shell'], strips: 0, bands: false },
    { shell: 'other', classes: ['native-shell'], strips: 8, bands: true },
  ];
  const page = await open(t);
  for (const c of cases) {
    await load(page, { shell: c.shell });
    await frames(page, 4);
    const got = await page.evaluate(() => ({
      classes: [...document.documentElement.classList].sort(),
      strips: [...document.querySelectorAll('body > .dorvo-edge')].map((s) => getComputedStyle(s).zIndex),
      frozen: Object.isFrozen(window.dorvo),
      shell: window.dorvo.shell,
      api: Object.keys(window.dorvo).sort(),
    }));
    assert.deepEqual(got.classes, c.classes, c.shell);
    assert.deepEqual(got.strips, Array(c.strips).fill('2147483647'), c.shell);
    assert.equal(got.frozen, true);
    assert.equal(got.shell, 'native');
    assert.deepEqual(got.api, ['dropFiles', 'invoke', 'on', 'shell', 'stillSplits']);
    assert.deepEqual(await sent(page), [msg('win:state')], c.shell);
    assert.equal((await bandsSent(page)).length > 0, c.bands, c.shell);
    assert.deepEqual(page.pageErrors, []);
  }
});

test('the bridge stays out of a page without the engine object or with a dorvo of its own', limit, async (t) => {
  const cases = [
    { query: '?webview=0', dorvo: 'undefined' },
    { query: '?taken=1', dorvo: '{"mine":true}' },
  ];
  const page = await open(t);
  for (const c of cases) {
    await load(page, { query: c.query });
    await frames(page);
    const got = await page.evaluate(() => ({
      dorvo: window.dorvo === undefined ? 'undefined' : JSON.stringify(window.dorvo),
      classes: document.documentElement.className,
      strips: document.querySelectorAll('.dorvo-edge').length,
      posted: window.posted,
    }));
    assert.deepEqual(got, { dorvo: c.dorvo, classes: '', strips: 0, posted: [] }, c.query);
    assert.deepEqual(page.pageErrors, []);
  }
});

test('requests take ids from 1 that are never reused; replies resolve or reject by id', limit, async (t) => {
  const page = await open(t);
  const results = await page.evaluate(async () => {
    const { invoke } = window.dorvo;
    const settle = (p) => p.then((v) => ({ v: v === undefined ? 'absent' : v }),
      (e) => ({ e: e instanceof Error ? e.message : 'not an Error' }));
    const reply = (o) => window.deliver('T:' + JSON.stringify(o));
    const asked = [invoke('doc:pick'), invoke('app:set', { night: 'on' }, 2, 'x'), invoke('doc:close'),
      invoke('app:state')].map(settle);
    reply({ r: 99, v: 'stray' });
    reply({ r: 2, e: 'bad patch' });
    reply({ r: 1, v: '' });
    reply({ r: 1, v: 'again' });
    reply({ r: 3 });
    reply({ r: 4, v: { views: 2 } });
    const later = settle(invoke('recents:list'));
    reply({ r: 5, v: [] });
    return Promise.all([...asked, later]);
  });
  assert.deepEqual(results, [{ v: '' }, { e: 'bad patch' }, { v: 'absent' }, { v: { views: 2 } }, { v: [] }]);
  assert.deepEqual(await sent(page), [
    '{"c":"win:state","a":[]}',
    '{"i":1,"c":"doc:pick","a":[]}',
    '{"i":2,"c":"app:set","a":[{"night":"on"},2,"x"]}',
    '{"i":3,"c":"doc:close","a":[]}',
    '{"i":4,"c":"app:state","a":[]}',
    '{"i":5,"c":"recents:list","a":[]}',
  ]);
  assert.deepEqual(page.pageErrors, []);
});

test('only text messages that start with "T:" and hold JSON count', limit, async (t) => {
  const page = await open(t);
  const got = await page.evaluate(async () => {
    const heard = [];
    window.dorvo.on('open', (v) => heard.push(v));
    const answer = window.dorvo.invoke('app:state');
    for (const data of ['{"r":1,"v":"echo"}', { r: 1, v: 'object' }, 'T:{"r":1,"v":', 't:{"r":1,"v":"case"}',
      'T:null', 'T:42', ' T:{"r":1,"v":"space"}', '{"ev":"open","v":"echo"}', 'T:{"ev":"open","v":"real"}',
      'T:{"r":1,"v":"real"}']) {
      window.deliver(data);
    }
    return { heard, answer: await answer };
  });
  assert.deepEqual(got, { heard: ['real'], answer: 'real' });
  assert.deepEqual(page.pageErrors, []);
});

test('heartbeats are answered with the exact probe text and never reach listeners', limit, async (t) => {
  const page = await open(t);
  await page.evaluate(() => { window.heard = []; window.dorvo.on('hb', (v) => window.heard.push(v)); });
  const out = await postedBy(page, async () => {
    await host(page, { ev: 'hb' });
    await host(page, { ev: 'hb', v: null });
  });
  assert.deepEqual(out, ['{"c":"hb"}', '{"c":"hb"}']);
  assert.deepEqual(await page.evaluate(() => window.heard), []);
});

test('listeners run in order on a copy of the set; one that throws does not stop the rest', limit, async (t) => {
  const page = await open(t);
  const calls = await page.evaluate(() => {
    const calls = [];
    const { on } = window.dorvo;
    // The first listener leaves, and takes the third with it: this event still reaches both.
    const offFirst = on('open', (v) => { calls.push(['first', v]); offFirst(); offThird(); });
    on('open', () => { throw new Error('listener broke'); });
    const offThird = on('open', (v) => calls.push(['third', v]));
    on('settings:changed', (v) => calls.push(['settings', v]));
    const send = (o) => window.deliver('T:' + JSON.stringify(o));
    send({ ev: 'open', v: 'a.pdf' });
    send({ ev: 'open', v: 'b.pdf' });
    send({ ev: 'settings:changed', v: { night: 'on' } });
    send({ ev: 'theme', v: null }); // nobody listens
    return calls;
  });
  assert.deepEqual(calls, [['first', 'a.pdf'], ['third', 'a.pdf'], ['settings', { night: 'on' }]]);
  await until('two console errors', () => page.consoleErrors.length >= 2);
  assert.equal(page.consoleErrors.filter((e) => e.includes('listener broke')).length, 2);
  assert.deepEqual(page.pageErrors, []);
});

test('win:maximized sets the root class, tells listeners, and hides the edge strips', limit, async (t) => {
  const page = await open(t);
  await page.evaluate(() => { window.heard = []; window.dorvo.on('win:maximized', (v) => window.heard.push(v)); });
  const state = () => page.evaluate(() => ({
    maximized: document.documentElement.classList.contains('maximized'),
    shown: [...document.querySelectorAll('.dorvo-edge')].filter((s) => getComputedStyle(s).display !== 'none').length,
  }));
  const pressTop = () => postedBy(page, () => page.mouse.click(W / 2, 2));

  await host(page, { ev: 'win:maximized', v: true });
  assert.deepEqual(await state(), { maximized: true, shown: 0 });
  assert.deepEqual(await pressTop(), []);

  await host(page, { ev: 'win:maximized', v: false });
  assert.deepEqual(await state(), { maximized: false, shown: 8 });
  assert.deepEqual(await pressTop(), [msg('win:resize', ['n'])]);
  assert.deepEqual(await page.evaluate(() => window.heard), [true, false]);
});

test('frame answers once the size is reached, or after the deadline, two frames later', limit, async (t) => {
  const page = await open(t, { query: '?frames=manual' });
  await page.evaluate(() => { window.heard = []; window.dorvo.on('frame', (v) => window.heard.push(v)); });
  // Delivers frame events, then runs n animation frames and counts the frame messages after each,
  // all in one go inside the page, so the deadline cannot pass in between.
  const step = (n, sizes = []) => page.evaluate(({ n, sizes }) => {
    for (const v of sizes) window.deliver('T:' + JSON.stringify({ ev: 'frame', v }));
    const counts = [];
    for (let i = 0; i < n; i++) {
      window.stepFrame();
      counts.push(window.posted.filter((m) => m === '{"c":"frame"}').length);
    }
    return counts;
  }, { n, sizes });

  // Each event starts a wait of its own: two sizes the page has (within a pixel), two it never gets.
  const early = await step(8, [[W, H], [W + 1, H - 1], [W + 3, H], [W, H + 300]]);
  assert.equal(early[0], 0, 'drawn only after two more frames');
  assert.equal(early.at(-1), 2);
  await new Promise((r) => setTimeout(r, 550));
  const late = await step(4);
  assert.equal(late[0], 2, 'after the deadline it still waits two more frames');
  assert.equal(late.at(-1), 4);
  assert.deepEqual(await page.evaluate(() => window.heard), []);
});

test('caption presses drag, or toggle maximize on a double click of a resizable window', limit, async (t) => {
  const drag = msg('win:drag');
  const max = msg('win:toggleMax');
  const cases = [
    { shell: 'main', click: [drag], dbl: [drag, max], prevented: true },
    { shell: 'fixed', click: [drag], dbl: [drag, drag], prevented: true },
    { shell: 'native', click: [], dbl: [], prevented: false },
  ];
  const page = await open(t);
  for (const c of cases) {
    await load(page, { shell: c.shell });
    assert.deepEqual(await postedBy(page, () => press(page, '#title')), c.click, c.shell);
    assert.deepEqual(await postedBy(page, () => press(page, '#plain', { clickCount: 2 })), c.dbl, c.shell);
    assert.equal(await page.evaluate(() => window.downs.at(-1)), c.prevented, c.shell);
    assert.deepEqual(await postedBy(page, () => press(page, '#title', { button: 'right' })), [], c.shell);
    assert.deepEqual(await postedBy(page, () => press(page, '#main')), [], c.shell);
  }
});

test('presses on controls inside the caption bar send nothing', limit, async (t) => {
  const page = await open(t);
  for (const id of ['x-button', 'x-input', 'x-select', 'x-textarea', 'x-a', 'x-label', 'x-editable', 'x-search',
    'x-chip', 'x-caption', 'x-nodrag']) {
    assert.deepEqual(await postedBy(page, () => press(page, `#${id}`)), [], id);
  }
  assert.deepEqual(await postedBy(page, () => press(page, '#plain')), [msg('win:drag')]);
});

test('caption buttons of a main window send their window commands', limit, async (t) => {
  const cases = [
    { shell: 'main', out: [msg('win:minimize'), msg('win:toggleMax'), msg('win:close')] },
    { shell: 'other', out: [] },
  ];
  const page = await open(t);
  for (const c of cases) {
    await load(page, { shell: c.shell });
    const out = await postedBy(page, async () => {
      for (const cap of ['min', 'max', 'close']) await press(page, `#bar [data-cap=${cap}]`);
    });
    assert.deepEqual(out, c.out, c.shell);
  }
});

test('a left press on each edge strip sends win:resize with its edge', limit, async (t) => {
  const page = await open(t);
  const cases = [
    ['n', W / 2, 2], ['s', W / 2, H - 2], ['w', 2, H / 2], ['e', W - 2, H / 2],
    ['nw', 8, 8], ['ne', W - 8, 8], ['sw', 8, H - 8], ['se', W - 8, H - 8],
  ];
  for (const [edge, x, y] of cases) {
    assert.deepEqual(await postedBy(page, () => page.mouse.click(x, y)), [msg('win:resize', [edge])], edge);
  }
  // The press is the strip's alone: the page's own listeners never see it.
  assert.equal(await page.evaluate(() => window.downs.length), 0);
  assert.deepEqual(await postedBy(page, () => page.mouse.click(W / 2, 2, { button: 'right' })), []);
});

// Expected bands of the fixture at a window width, per direction (see its style sheet).
function expectedBands(dir, w) {
  if (dir === 'rtl') {
    return [[8, 48, 130, w - 110], [108, 138, 150, w - 200]];
  }
  return [[8, 48, 110, w - 130], [108, 138, 200, w - 150]];
}

test('bands follow the bars: not resent while the free space stays, resent when it changes', limit, async (t) => {
  const page = await open(t);
  assert.deepEqual((await bandsUntil(page, 1))[0], expectedBands('rtl', W));

  await page.setViewportSize({ width: W, height: H - 100 });
  await frames(page);
  await page.setViewportSize({ width: W - 100, height: H - 100 });
  let all = await bandsUntil(page, 2);
  assert.deepEqual(all[1], expectedBands('rtl', W - 100), 'a height change alone sends nothing');

  // Switching the language mirrors the bars without changing any size.
  await page.evaluate(() => { document.documentElement.dir = 'ltr'; });
  all = await bandsUntil(page, 3);
  assert.deepEqual(all[2], expectedBands('ltr', W - 100));

  // The title goes: the free space now starts at the bar's own edge.
  await page.evaluate(() => { document.getElementById('title').style.display = 'none'; });
  all = await bandsUntil(page, 4);
  assert.deepEqual(all[3][0], [8, 48, 0, W - 100 - 130]);

  await frames(page);
  assert.equal((await bandsSent(page)).length, 4);
});

test('extra bands from stillSplits are rounded and sorted in; a failing source keeps the bars', limit, async (t) => {
  const page = await open(t);
  const marked = expectedBands('rtl', W);
  await bandsUntil(page, 1);
  await page.evaluate(() => window.dorvo.stillSplits(() => [[60.5, 90.4, 0.4, 799.6], [2.2, 6.5, 10, 20]]));
  let all = await bandsUntil(page, 2);
  assert.deepEqual(all[1], [[2, 7, 10, 20], marked[0], [61, 90, 0, 800], marked[1]]);

  await page.evaluate(() => window.dorvo.stillSplits(() => { throw new Error('no bands today'); }));
  all = await bandsUntil(page, 3);
  assert.deepEqual(all[2], marked);
  assert.deepEqual(page.pageErrors, []);
});

test('a page without marked bars reports no bands, even with extra ones', limit, async (t) => {
  const page = await open(t, { query: '?marks=0' });
  await page.evaluate(() => window.dorvo.stillSplits(() => [[1, 2, 3, 4]]));
  await page.setViewportSize({ width: W - 50, height: H });
  await frames(page, 4);
  assert.deepEqual(await bandsSent(page), []);
});

test('dropFiles posts "drop" with the files only when there are files and the engine can carry them', limit, async (t) => {
  const cases = [
    { query: '', files: ['a.pdf', 'b.txt'], dropped: [['drop', ['a.pdf', 'b.txt']]] },
    { query: '', files: [], dropped: [] },
    { query: '?drop=0', files: ['a.pdf'], dropped: [] },
  ];
  const page = await open(t);
  for (const c of cases) {
    await load(page, { query: c.query });
    const got = await page.evaluate((names) => {
      window.dorvo.dropFiles(names.map((n) => new File(['%PDF'], n)));
      return window.dropped;
    }, c.files);
    assert.deepEqual(got, c.dropped, `${c.query} ${c.files}`);
    assert.deepEqual(await sent(page), [msg('win:state')]);
  }
});

test('a link dropped on the window cannot navigate it', limit, async (t) => {
  const page = await open(t);
  const url = page.url();
  const cancelled = await page.evaluate(() => ['dragover', 'drop'].map((type) => {
    const data = new DataTransfer();
    data.setData('text/uri-list', 'https://example.com/');
    const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data });
    document.getElementById('main').dispatchEvent(event);
    return event.defaultPrevented;
  }));
  assert.deepEqual(cancelled, [true, true]);
  assert.equal(page.url(), url);
});
