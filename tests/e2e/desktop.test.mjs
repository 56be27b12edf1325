// The program among the desktop's services: the colour scheme and keeping the display on through
// stand-in services on a private session bus, window bounds that do not fit the screen, and file
// names that are not UTF-8.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useDisplay, start, stop, waitFor, sleep, count, fixtures, screenshot, waitForWindow, geometry, xdotool,
  reports, tempHome, pixel, startSessionBus, startDesktopServices } from './lib.mjs';

useDisplay();

const dayBorder = '8A2002';
const nightBorder = '4A1300';

// A run on a session bus of its own, with stand-in desktop services started with args.
async function onPrivateBus(args, fn) {
  const home = tempHome();
  const bus = await startSessionBus(home);
  let services;
  try {
    services = await startDesktopServices(bus.address, args);
    await fn({ home, services, env: { DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' } });
  } finally {
    services?.stop();
    bus.stop();
  }
}

test('night mode "system" follows the portal\'s colour scheme in the window and the page alike', { timeout: 120000 },
  async () => {
    // The page reports what the engine answers for prefers-color-scheme and whether it draws at night.
    const script = `(() => {
  const dark = matchMedia('(prefers-color-scheme: dark)');
  let last = '';
  setInterval(() => {
    const now = JSON.stringify({ dark: dark.matches, night: document.documentElement.classList.contains('night') });
    if (now !== last) console.log('E2E ' + (last = now));
  }, 100);
})();`;
    await onPrivateBus(['--scheme', '1'], async ({ home, services, env }) => {
      const run = start([], { home, env, script, settings: { language: 'en', night: 'system' } });
      try {
        const page = (want) => waitFor(`the page ${JSON.stringify(want)}`, () => {
          const all = reports(run);
          return all.length && JSON.stringify(all.at(-1)) === JSON.stringify(want);
        });
        // The host draws a border line round the window, in the night or the day colour.
        const { x, y, h } = await geometry(await waitForWindow('^Dorvo$'));
        const border = (want) => waitFor(`the border ${want}`, async () => (await pixel(x, y + (h >> 1))) === want);

        await page({ dark: true, night: true });
        await border(nightBorder);
        await screenshot('desktop-night');
        assert.ok(services.lines().some((l) => l.startsWith('read')), 'the portal was asked');

        services.send('scheme 2');
        await page({ dark: false, night: false });
        await border(dayBorder);
        await screenshot('desktop-day');
      } finally {
        await stop(run);
      }
    });
  });

test('the display is kept on by the screen saver, else the portal, and the lack of both is logged once',
  { timeout: 300000 }, async () => {
    const doc = join(fixtures, 'rtl-mixed.pdf');
    const cases = [
      { args: ['--screensaver'], held: 'screensaver inhibit Dorvo Reading', released: 'screensaver uninhibit 7',
        unasked: 'portal inhibit' },
      { args: [], held: 'portal inhibit 8 Reading', released: 'portal close' },
      { args: ['--no-inhibit'] },
    ];
    const line = 'display: neither org.freedesktop.ScreenSaver nor the desktop portal\'s Inhibit answers';
    for (const c of cases) {
      await onPrivateBus(c.args, async ({ home, services, env }) => {
        const asked = (what) => count(services.lines().join('\n'), what);
        const run = start([doc], { home, env, settings: { language: 'en' } });
        try {
          for (let round = 1; round <= 2; round++) {
            // The second time the file comes from another start, into the same window.
            if (round === 2) start([doc], { home, env });
            await waitFor('the document drawn', () => count(run.trace, '"c":"win:awake","a":[true]') === round);
            if (c.held) await waitFor(c.held, () => asked(c.held) === round);
            // Back to the home screen: the display is let go.
            await xdotool('key', 'alt+Left');
            await waitFor('the document closed', () => count(run.trace, '"c":"win:awake","a":[false]') === round);
            if (c.held) await waitFor(c.released, () => asked(c.released) === round);
          }
        } finally {
          await stop(run);
        }
        const log = readFileSync(join(run.data, 'error.log'), { encoding: 'utf8', flag: 'a+' });
        assert.equal(count(log, line), c.held ? 0 : 1, log);
        if (c.unasked) assert.equal(asked(c.unasked), 0);
      });
    }
  });

test('saved bounds larger than the screen give a window that fits it, and that is saved', { timeout: 120000 },
  async () => {
    const settings = { language: 'en', windowBounds: { x: 100, y: 100, width: 99999999, height: 99999999 } };
    const run = start([], { settings });
    const id = await waitForWindow('^Dorvo$');
    await waitFor('the home page', () => run.trace.includes('"c":"recents:list"'));
    const { x, y, w, h } = await geometry(id);
    // The display is 1280 x 800.
    assert.ok(x >= 0 && y >= 0 && x + w <= 1280 && y + h <= 800, JSON.stringify({ x, y, w, h }));
    await screenshot('desktop-bounds');
    await xdotool('key', 'ctrl+w');
    assert.equal(await Promise.race([run.exited, sleep(15000).then(() => 'still running')]), 0);
    const saved = JSON.parse(readFileSync(join(run.data, 'settings.json'), 'utf8')).windowBounds;
    assert.ok(saved.width <= 1280 && saved.height <= 800, JSON.stringify(saved));
  });

// The program started through the shell, whose printf writes the bytes of a file name that node
// cannot pass (its arguments are UTF-8 text).
function startWithName(bytes, options) {
  const format = [...bytes].map((b) => (b > 0x20 && b < 0x7f && b !== 0x25 && b !== 0x5c
    ? String.fromCharCode(b) : '\\' + b.toString(8).padStart(3, '0'))).join('');
  return start([format], { ...options, via: ['/bin/sh', '-c', 'exec "$0" "$(printf "$1")"'] });
}

const titleOf = async (id) => (await xdotool('getwindowname', id)).trim();

test('a file name that is not UTF-8 opens, and later files still open', { timeout: 180000 }, async () => {
  const home = tempHome();
  // "\xff\xfe.pdf", as old archives name files.
  const bad = Buffer.concat([Buffer.from(home + '/'), Buffer.from([0xff, 0xfe]), Buffer.from('.pdf')]);
  copyFileSync(join(fixtures, 'rtl-mixed.pdf'), bad);
  const badTitle = '\ufffd\ufffd.pdf - Dorvo';

  // Named on the command line of the first start.
  const first = startWithName(bad, { home, settings: { language: 'en' } });
  try {
    const id = await waitForWindow('\\.pdf - Dorvo$');
    assert.equal(await titleOf(id), badTitle);
    await waitFor('the document drawn', () => first.trace.includes('"c":"win:awake","a":[true]'));
    await sleep(1500);
    await screenshot('desktop-bad-name');

    // A second file handed over afterwards opens in a window of its own.
    start([join(fixtures, 'pages-30.pdf')], { home });
    const second = await waitForWindow('^pages-30.pdf - Dorvo$');
    assert.notEqual(second, id);
    assert.equal(await titleOf(id), badTitle);
    await waitFor('both drawn', () => count(first.trace, '"c":"win:awake","a":[true]') === 2);
  } finally {
    await stop(first);
  }
  const library = JSON.parse(readFileSync(join(first.data, 'library.json'), 'utf8'));
  assert.ok(library.recents.some((r) => r.path === `file://${home}/%FF%FE.pdf` && r.name === '\ufffd\ufffd.pdf'),
    JSON.stringify(library.recents));

  // Handed over to a window without a document.
  const again = start([], { home });
  try {
    await waitFor('the home page', () => again.trace.includes('"c":"recents:list"'));
    const id = await waitForWindow('^Dorvo$');
    startWithName(bad, { home });
    await waitFor('the title', async () => (await titleOf(id)) === badTitle);
    await waitFor('the document drawn', () => again.trace.includes('"c":"win:awake","a":[true]'));
    await xdotool('key', 'ctrl+w');
    assert.equal(await Promise.race([again.exited, sleep(15000).then(() => 'still running')]), 0);
  } finally {
    await stop(again);
  }
});
