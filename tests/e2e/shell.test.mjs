// The shell's services through the real program: GTK's file chooser for opening and saving, and the
// installed fonts. Requests the page's own screens do not make yet come from a test script run in
// the page (DORVO_TEST_SCRIPT), which reports the answers on the console.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, existsSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { useDisplay, start, stop, waitFor, sleep, count, fixtures, screenshot, windows, waitForWindow, xdotool,
  reports, tempHome, realTimeLimits } from './lib.mjs';

useDisplay();

const english = { language: 'en' };
const openTitle = 'Open a PDF file';
const saveTitle = 'Save the changes as a new file';

// A test script: body runs in an async function with report(value), ask(channel, ...args) giving
// { v } or { e } and reading() resolving once a document shows.
function pageScript(body) {
  return `(async () => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  const ask = (channel, ...args) =>
    window.dorvo.invoke(channel, ...args).then((v) => ({ v }), (err) => ({ e: err.message }));
  const root = document.documentElement;
  const reading = () => new Promise((resolve) => {
    if (root.classList.contains('reading')) return resolve();
    new MutationObserver((_, watch) => {
      if (root.classList.contains('reading')) { watch.disconnect(); resolve(); }
    }).observe(root, { attributes: true, attributeFilter: ['class'] });
  });
  ${body}
})();
`;
}

// The chooser takes keys only once it is mapped and focused; a moment more lets it settle.
async function dialog(title) {
  const id = await waitForWindow(title);
  await sleep(700);
  return id;
}

async function keys(...names) {
  for (const name of names) await xdotool('key', name);
}

async function typePath(path) {
  await xdotool('type', '--delay', 15, path);
  await sleep(300);
}

// Closed: no window of that title, or none with that id.
const gone = (title, id) => waitFor(`"${title}" closed`, async () => {
  const shown = await windows(title);
  return id ? !shown.includes(id) : !shown.length;
});

test('the open dialog: Escape answers "", a typed path opens the file', { timeout: 240000 }, async () => {
  const doc = join(fixtures, 'rtl-mixed.pdf');
  const run = start([], { settings: english, script: pageScript("report(await ask('doc:pick'));") });
  try {
    // The script's own request: the answer of a cancelled dialog.
    await dialog(openTitle);
    await keys('Escape');
    const [answer] = await waitFor('the answer of doc:pick', () => reports(run).length && reports(run));
    assert.deepEqual(answer, { v: '' });
    await gone(openTitle);

    // The page's own opening, by its key: cancelled first, then a path typed into the chooser.
    await waitFor('the home page', () => run.trace.includes('"c":"recents:list"'));
    const main = await waitForWindow('^Dorvo$');
    await keys('ctrl+o');
    await dialog(openTitle);
    await keys('Escape');
    await gone(openTitle);
    await keys('ctrl+o');
    await dialog(openTitle);
    await keys('ctrl+l');
    await typePath(doc);
    await screenshot('shell-open-dialog');
    await keys('Return');
    await waitForWindow('^rtl-mixed.pdf - Dorvo$');
    assert.deepEqual(await windows('^rtl-mixed.pdf - Dorvo$'), [main], 'the file opens in the same window');
    await waitFor('the document drawn', () => run.trace.includes('"c":"win:awake"'));
    await sleep(2000);
    await screenshot('shell-opened');
    assert.equal(count(run.trace, '"c":"doc:pick"'), 3);
    assert.equal(count(run.trace, '"c":"doc:open"'), 1, 'only the chosen file opens');
  } finally {
    await stop(run);
  }
  const library = JSON.parse(readFileSync(join(run.data, 'library.json'), 'utf8'));
  assert.deepEqual(library.recents.map((r) => r.path), [doc]);
});

test('save as refuses the open document with "same" and answers another path', { timeout: 240000 }, async () => {
  const home = tempHome();
  const doc = join(home, 'rtl-mixed.pdf');
  const other = join(home, 'other.pdf');
  copyFileSync(join(fixtures, 'rtl-mixed.pdf'), doc);
  const cases = [
    // The chooser asks before a file is replaced; the open document is refused after that.
    { typed: doc, replace: true, check: (a) => assert.deepEqual(a, { e: 'same' }) },
    {
      typed: other,
      check: (a) => {
        assert.equal(a.v?.path, other);
        assert.equal(a.v.name, 'other.pdf');
        assert.match(a.v.token, /\S/);
      },
    },
  ];
  const script = pageScript(`await reading();
  for (let i = 0; i < ${cases.length}; i++) report(await ask('doc:saveAs', 'rtl-mixed.pdf'));`);
  const run = start([doc], { home, settings: english, script });
  try {
    for (const [i, c] of cases.entries()) {
      const chooser = await dialog(saveTitle);
      if (i === 0) await screenshot('shell-save-dialog');
      await keys('ctrl+a');
      await typePath(c.typed);
      const shown = await windows();
      await keys('Return');
      const answers = await waitFor(`the answer for ${c.typed}`, async () => {
        const got = reports(run);
        if (got.length > i) return got;
        // The question whether to replace the file is a window of its own, without a title.
        if (c.replace && (await windows()).some((id) => !shown.includes(id))) {
          await screenshot('shell-save-replace');
          await keys('alt+r');
        }
        return null;
      });
      c.check(answers[i]);
      await gone(saveTitle, chooser); // the next one may be up already
    }
  } finally {
    await stop(run);
  }
  assert.deepEqual(readFileSync(doc), readFileSync(join(fixtures, 'rtl-mixed.pdf')), 'the document is untouched');
  assert.ok(!existsSync(other), 'nothing is written before the page sends the file');
});

test('the font list names the families installed on the machine', { timeout: 120000 }, async () => {
  const run = start([], { script: pageScript("report(await ask('app:fonts'));") });
  let fonts;
  try {
    [{ v: fonts }] = await waitFor('the font list', () => reports(run).length && reports(run));
  } finally {
    await stop(run);
  }
  // fontconfig gives each family all its names, comma-separated, one family a line.
  const installed = execFileSync('fc-list', [':scalable=true', 'family']).toString().trim().split('\n')
    .map((line) => line.split(','));
  const names = new Set(installed.flat());
  assert.ok(Array.isArray(fonts));
  assert.deepEqual(fonts.filter((f) => !names.has(f)), [], 'every listed family is installed');
  assert.deepEqual(installed.filter((family) => !family.some((n) => fonts.includes(n))), [],
    'every installed family is listed by one of its names');
  assert.ok(fonts.includes('DejaVu Sans'));
  assert.deepEqual(fonts.filter((f) => f.startsWith('@')), []);
  assert.equal(new Set(fonts).size, fonts.length, 'no family twice');
  const key = (f) => f.toLowerCase();
  assert.deepEqual(fonts, [...fonts].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0)));
});

// A page message is taken only from the app origin. On WebKit no page can send one from elsewhere:
// navigations away from the origin are stopped, the security policy allows no frames, and the
// message handler reports the view's own address. What is left to see is the navigation stopped.
test('a navigation away from the app origin is stopped and logged', { timeout: 120000 }, async () => {
  const away = 'https://example.invalid/';
  const run = start([], {
    settings: english,
    script: pageScript(`if (!sessionStorage.getItem('left')) {
    sessionStorage.setItem('left', '1');
    location.href = ${JSON.stringify(away)};
  }`),
  });
  const log = join(run.data, 'error.log');
  try {
    await waitFor('the stopped navigation in the log', () =>
      existsSync(log) && readFileSync(log, 'utf8').includes(`webview: navigation to "${away}" stopped`));
    // Still the app's page: its key opens the chooser.
    await waitFor('the home page', () => run.trace.includes('"c":"recents:list"'));
    await waitForWindow('^Dorvo$');
    await keys('ctrl+o');
    await dialog(openTitle);
    await keys('Escape');
    await gone(openTitle);
  } finally {
    await stop(run);
  }
  assert.equal(count(run.trace, '"c":"app:state"'), 1, 'the page was loaded once');
});

// The reader keeps real-time priority from the engine (a soft limit of 0, a short time limit); a
// program it starts, here the default one for https made a probe that writes down its limits,
// runs with the soft limits the reader was started with. Where a real-time priority is allowed,
// the reader starts with it, so that a priority left at the engine's 0 shows too.
test('a program the reader starts has the real-time limits the reader was started with', { timeout: 120000 }, async () => {
  const home = tempHome();
  const written = join(home, 'launched-limits');
  const probe = join(home, 'probe.sh');
  writeFileSync(probe, `#!/bin/sh\ncat /proc/self/limits > '${written}'\n`, { mode: 0o755 });
  mkdirSync(join(home, 'applications'), { recursive: true });
  writeFileSync(join(home, 'applications', 'dorvo-probe.desktop'),
    `[Desktop Entry]\nType=Application\nName=Probe\nExec=${probe} %u\nMimeType=x-scheme-handler/https;\n`);
  mkdirSync(join(home, 'config'), { recursive: true });
  writeFileSync(join(home, 'config', 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=dorvo-probe.desktop\n');
  const own = realTimeLimits(readFileSync('/proc/self/limits', 'utf8'));
  const allowed = own.priority.hard;
  const run = start([], {
    home,
    settings: english,
    env: { XDG_CONFIG_HOME: join(home, 'config') },
    via: allowed > 0 ? ['prlimit', `--rtprio=${allowed}:${allowed}`, '--'] : undefined,
    script: pageScript("report(await ask('app:site'));"),
  });
  try {
    const [answer] = await waitFor('the answer of app:site', () => reports(run).length && reports(run));
    assert.deepEqual(answer, {}, 'opened, no error');
    await waitFor('the probe started', () => existsSync(written) && readFileSync(written, 'utf8').includes('Max realtime timeout'));
    const launched = realTimeLimits(readFileSync(written, 'utf8'));
    assert.equal(launched.priority.soft, allowed, 'real-time priority');
    assert.equal(launched.run.soft, Math.min(own.run.soft, launched.run.hard), 'a real-time run');
    const reader = realTimeLimits(readFileSync(`/proc/${run.child.pid}/limits`, 'utf8'));
    assert.equal(reader.priority.soft, 0, 'the reader itself keeps off real-time priority');
  } finally {
    await stop(run);
  }
});
