// The page inside the program: a stand-in host answers through the bridge and records what the
// page asks. Covers the keyboard table (also with a Persian layout), closing the window, dropped
// files and host errors.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage, size } from './lib/page.mjs';
import { standInHost } from './lib/host.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));

let browser, server;
before(async () => {
  // The page fetches an opened document's bytes by its token.
  const files = { '/doc/t1': fixture('pages-30.pdf'), '/doc/locked': fixture('encrypted.pdf'), '/doc/notpdf': fixture('README.md') };
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const settings = {
  language: 'fa', night: 'off', darkPages: false, layout: 'continuous', rtl: false, resume: true,
  keepOn: true, pageNum: true, handle: true, autoHide: true, recents: true, goTo: true, bookmarks: true,
  showFolder: true, search: true, print: true, select: true, links: true, newWindow: true,
  openWith: true, edit: false, highlight: true, pen: true, text: true, forms: true, undoSteps: 50,
};
const doc = { token: 't1', path: 'C:\\Docs\\کتاب.pdf', name: 'کتاب.pdf', size: 10, id: 'a'.repeat(40), state: { page: 0 }, folder: 'C:\\Docs' };
const locked = { token: 'locked', path: 'C:\\Docs\\قفل.pdf', name: 'قفل.pdf', size: 10, id: 'c'.repeat(40), state: { page: 0 }, folder: 'C:\\Docs' };
const damaged = { token: 'notpdf', path: 'C:\\Docs\\damaged.pdf', name: 'damaged.pdf', size: 10, id: 'e'.repeat(40), state: { page: 0 }, folder: 'C:\\Docs' };

function host({ initial = '', language = 'fa', platform = 'linux', night = 'off', ...answers } = {}) {
  return {
    'app:state': { value: { version: '1.0.12-dev', settings: { ...settings, language, night }, dataDir: 'D', portable: false, dev: true, initial, views: 1, platform } },
    'recents:list': { value: [] },
    'doc:pick': { value: doc.path },
    'doc:open': { value: doc },
    ...answers,
  };
}

async function withPage(answers, fn) {
  const { page, errors, close } = await openPage(browser, server.origin, { host: answers });
  try {
    await page.waitForFunction(() => window.sent.some((m) => m.c === 'recents:list'));
    await fn(page);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
}

// The channels the page has asked since the last call, without the bridge's own probes.
async function asked(page) {
  await page.waitForTimeout(50);
  return page.evaluate(() => window.sent.splice(0).map((m) => m.c).filter((c) => !['win:state', 'bands'].includes(c)));
}

// Waits until the page has asked n channels since the last asked(): some (win:awake) come only once
// a document has loaded.
const askedCount = (page, n) => page.waitForFunction(
  (n) => window.sent.filter((m) => !['win:state', 'bands'].includes(m.c)).length >= n, n);

// Waits until the opened document's first page shows its text.
const loaded = (page) => page.waitForSelector('#viewer .textLayer span');

// Presses a key at the focused element; answers whether the page took it.
function press(page, key, code, mods = {}) {
  return page.evaluate(([key, code, mods]) => {
    const e = new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true, ...mods });
    (document.activeElement || document.body).dispatchEvent(e);
    return e.defaultPrevented;
  }, [key, code, mods]);
}

test('start-up asks the host for its state and shows the version without "-dev"', () => withPage(host(), async (page) => {
  assert.equal(await page.textContent('.bar-ver'), 'v1.0.12');
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains('custom-caption')));
  assert.deepEqual(await page.evaluate(() => window.sent.filter((m) => m.i).map((m) => m.c)), ['app:state', 'recents:list']);
}));

describe('keys', () => {
  // Persian layout: the letter comes from the physical key.
  const cases = [
    ['Ctrl+O (Persian خ)', ['خ', 'KeyO', { ctrlKey: true }], ['doc:pick', 'doc:open', 'win:awake']],
    ['Ctrl+N (Persian د)', ['د', 'KeyN', { ctrlKey: true }], ['app:newWindow']],
    ['Ctrl+W (Persian ص)', ['ص', 'KeyW', { ctrlKey: true }], ['win:close']],
    ['Ctrl+O (Latin)', ['o', 'KeyO', { ctrlKey: true }], ['doc:pick', 'doc:open', 'win:awake']],
  ];
  for (const [name, keys, channels] of cases) {
    test(`${name} on home`, () => withPage(host(), async (page) => {
      await asked(page);
      assert.equal(await press(page, ...keys), true);
      await askedCount(page, channels.length);
      assert.deepEqual(await asked(page), channels);
    }));
  }

  test('Ctrl+P, F, S, G and D are swallowed on home (Persian layout too); Ctrl+Alt is not a shortcut', () => withPage(host(), async (page) => {
    for (const [key, code] of [['ح', 'KeyP'], ['ب', 'KeyF'], ['س', 'KeyS'], ['ل', 'KeyG'], ['ی', 'KeyD'], ['p', 'KeyP']]) {
      assert.equal(await press(page, key, code, { ctrlKey: true }), true, code);
    }
    assert.equal(await press(page, 'o', 'KeyO', { ctrlKey: true, altKey: true }), false);
    assert.equal(await press(page, 'x', 'KeyX', { ctrlKey: true }), false);
    await asked(page);
    assert.deepEqual(await asked(page), []);
  }));

  test('no shortcut while a dialog or the menu is open', () => withPage(host(), async (page) => {
    await asked(page);
    await page.click('#barEnd .ib');
    assert.equal(await press(page, 'خ', 'KeyO', { ctrlKey: true }), false);
    await page.click('#menu .mi:last-child');
    await page.waitForSelector('.about');
    assert.equal(await press(page, 'خ', 'KeyO', { ctrlKey: true }), false);
    assert.deepEqual(await asked(page), []);
  }));

  const backs = [
    ['Escape', ['Escape', 'Escape', {}], true],
    ['Alt+Right in Persian', ['ArrowRight', 'ArrowRight', { altKey: true }], true],
    ['Alt+Left in Persian', ['ArrowLeft', 'ArrowLeft', { altKey: true }], false],
  ];
  for (const [name, keys, back] of backs) {
    test(`${name} in settings ${back ? 'goes back' : 'stays'}`, () => withPage(host(), async (page) => {
      await page.click('#barEnd .ib');
      await page.click('#menu .mi:nth-child(4)');
      await page.waitForSelector('#settings.on');
      assert.equal(await press(page, ...keys), back);
      assert.equal(await page.isVisible('#home.on'), back);
    }));
  }

  test('Alt+Left goes back in English, and Escape leaves the reader open', () => withPage(host({ language: 'en', initial: doc.path }), async (page) => {
    await page.waitForSelector('#reader.on');
    await loaded(page);
    assert.equal(await press(page, 'Escape', 'Escape'), false);
    assert.ok(await page.isVisible('#reader.on'));
    assert.equal(await press(page, 'ArrowLeft', 'ArrowLeft', { altKey: true }), true);
    await page.waitForSelector('#home.on');
    // The reader hands its reading state to the host before the document closes.
    assert.deepEqual((await asked(page)).filter((c) => c.startsWith('doc:')), ['doc:open', 'doc:state', 'doc:close']);
  }));

  test('keys typed in a field are not the shell\'s', () => withPage(host({ initial: doc.path }), async (page) => {
    await page.waitForSelector('#reader.on');
    await loaded(page);
    await page.evaluate(async () => {
      const { E } = await import('/ui/edit.js');
      E.on = true;
      document.getElementById('findbar').hidden = false;
      document.getElementById('findInput').focus();
    });
    assert.equal(await press(page, 'z', 'KeyZ', { ctrlKey: true }), false);
    assert.equal(await press(page, 'Escape', 'Escape'), true, 'Escape closes the find bar');
    assert.ok(await page.isHidden('#findbar'));
  }));
});

describe('closing the window', () => {
  const closeRequests = async (page) => (await asked(page)).filter((c) => c.startsWith('win:close'));

  test('without edits the page acknowledges and allows the close', () => withPage(host(), async (page) => {
    await asked(page);
    await page.evaluate(() => window.hostEvent('win:closing'));
    assert.deepEqual(await closeRequests(page), ['win:closeAck', 'win:closeNow']);
  }));

  test('with unsaved edits: keep editing keeps the window, asking again later, leaving closes it', () =>
    withPage(host({ initial: doc.path }), async (page) => {
      await page.waitForSelector('#reader.on');
      await loaded(page);
      await page.evaluate(async () => {
        const { E } = await import('/ui/edit.js');
        E.on = true;
        E.items.push({ id: 1, kind: 'pen', page: 1, pts: [[1, 1]] });
      });
      await asked(page);
      await page.evaluate(() => window.hostEvent('win:closing'));
      await page.waitForSelector('.modal');
      assert.deepEqual(await closeRequests(page), ['win:closeAck']);
      assert.equal(await page.textContent('.d-title'), 'تغییرات ذخیره نشده‌اند');

      await page.click('.d-btn >> text=ادامهٔ ویرایش');
      assert.deepEqual(await closeRequests(page), []);
      assert.ok(await page.evaluate(async () => (await import('/ui/edit.js')).E.on));

      await page.evaluate(() => { window.hostEvent('win:closing'); window.hostEvent('win:closing'); });
      await page.waitForSelector('.modal');
      assert.deepEqual(await closeRequests(page), ['win:closeAck', 'win:closeAck']);
      assert.equal(await page.locator('.modal').count(), 1, 'one question, however often the host asks');

      await page.click('.d-btn.danger');
      assert.deepEqual(await closeRequests(page), ['win:closeNow']);
      assert.equal(await page.evaluate(async () => (await import('/ui/edit.js')).E.on), false);
    }));
});

describe('files from outside', () => {
  test('a drop shows the cover while dragging and hands the files to the host', () => withPage(host(), async (page) => {
    const shown = await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['%PDF'], 'a.pdf', { type: 'application/pdf' }));
      window.chrome.webview.postMessageWithAdditionalObjects = (text, files) => window.sent.push({ c: text, files: [...files].map((f) => f.name) });
      const fire = (type, target = document.body) => target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
      fire('dragenter');
      fire('dragenter', document.getElementById('btnOpen'));
      fire('dragleave');
      const during = !document.getElementById('dropCover').hidden;
      fire('drop', document.getElementById('btnOpen'));
      return [during, document.getElementById('dropCover').hidden, document.getElementById('dropCover').textContent];
    });
    assert.deepEqual(shown, [true, true, 'فایل PDF را اینجا رها کنید تا باز شود']);
    assert.deepEqual(await page.evaluate(() => window.sent.filter((m) => m.files)), [{ c: 'drop', files: ['a.pdf'] }]);
  }));

  test('the host\'s "drop" event opens the first PDF, or says that only PDFs open', () => withPage(host(), async (page) => {
    await asked(page);
    await page.evaluate(() => window.hostEvent('drop', []));
    await page.waitForSelector('.toast');
    assert.equal(await page.textContent('.toast'), 'فقط فایل‌های PDF باز می‌شوند.');
    await page.evaluate((path) => window.hostEvent('drop', [path]), doc.path);
    await page.waitForSelector('#reader.on');
    assert.equal(await page.textContent('#barTitle'), 'کتاب.pdf');
  }));

  test('the host\'s "open" event opens the file', () => withPage(host({ language: 'en' }), async (page) => {
    await page.evaluate((path) => window.hostEvent('open', path), doc.path);
    await page.waitForSelector('#reader.on');
    const opened = await page.evaluate(() => window.sent.find((m) => m.c === 'doc:open').a);
    assert.deepEqual(opened, [doc.path]);
  }));

  test('an "open" event that comes before the page\'s state opens the file once the page is set up', async () => {
    const context = await browser.newContext({ viewport: size });
    try {
      const page = await context.newPage();
      const answers = host({ language: 'en' });
      answers['app:state'] = { ...answers['app:state'], hold: true };
      await page.addInitScript(standInHost, answers);
      await page.goto(`${server.origin}/ui/index.html`);
      await page.waitForFunction(() => window.sent.some((m) => m.c === 'app:state'));
      await page.evaluate((path) => window.hostEvent('open', path), doc.path);
      await page.evaluate(() => window.releaseHeld());
      await page.waitForSelector('#reader.on');
      assert.deepEqual(await page.evaluate(() => window.sent.find((m) => m.c === 'doc:open').a), [doc.path]);
    } finally {
      await context.close();
    }
  });

  for (const [error, text] of [['big', 'This file is too large (more than 1 GB).'], ['gone', 'This file is no longer available. It may have been moved or deleted.']]) {
    test(`"doc:open" failing with "${error}" is told and home stays`, () =>
      withPage(host({ language: 'en', 'doc:open': { error } }), async (page) => {
        await page.click('#btnOpen');
        await page.waitForSelector('.modal');
        assert.equal(await page.textContent('.d-msg'), text);
        assert.ok(await page.isVisible('#home.on'));
      }));
  }

  test('a cancelled open dialog does nothing', () => withPage(host({ 'doc:pick': { value: '' } }), async (page) => {
    await asked(page);
    await page.click('#btnOpen');
    assert.deepEqual(await asked(page), ['doc:pick']);
  }));
});

describe('two openings', () => {
  const both = (older = {}) => host({
    language: 'en',
    'doc:open': { cases: { [locked.path]: { value: locked, ...older }, [doc.path]: { value: doc } } },
  });
  const docChannels = async (page) => (await asked(page)).filter((c) => c.startsWith('doc:'));
  const shown = (page) => page.evaluate(() => ({
    title: document.getElementById('barTitle').textContent,
    dialogs: document.querySelectorAll('.modal').length,
    reader: document.getElementById('reader').classList.contains('on'),
    loading: !document.getElementById('loading').hidden,
  }));
  const newer = { title: 'کتاب.pdf', dialogs: 0, reader: true, loading: false };

  test('a newer opening closes the older one\'s password question and shows the newer file', () => withPage(both(), async (page) => {
    await page.evaluate((path) => window.hostEvent('open', path), locked.path);
    await page.waitForSelector('.dlg input[type=password]');
    await page.evaluate((path) => window.hostEvent('open', path), doc.path);
    await loaded(page);
    assert.deepEqual(await shown(page), newer);
    assert.match(await page.textContent('#viewer .textLayer'), /Page 1 of 30/);
    assert.deepEqual(await docChannels(page), ['doc:open', 'doc:open'], 'the older one does not close the newer one');
  }));

  test('an older opening answered after a newer one is ignored', () => withPage(both({ hold: true }), async (page) => {
    await page.evaluate((path) => window.hostEvent('open', path), locked.path);
    await page.waitForFunction(() => window.sent.some((m) => m.c === 'doc:open'));
    await page.evaluate((path) => window.hostEvent('open', path), doc.path);
    await loaded(page);
    // The held answer arrives first, the one asked for after it second, so once that is back the
    // page has taken the older answer in.
    await page.evaluate(async () => {
      window.releaseHeld();
      await window.dorvo.invoke('recents:list');
    });
    assert.deepEqual(await shown(page), newer);
    assert.match(await page.textContent('#viewer .textLayer'), /Page 1 of 30/);
    assert.equal(await page.locator('.dlg input[type=password]').count(), 0);
    assert.deepEqual(await docChannels(page), ['doc:open', 'doc:open']);
  }));
});

describe('failed openings', () => {
  const cases = [
    { why: 'the host refuses the file', answer: { error: 'gone' }, text: 'This file is no longer available. It may have been moved or deleted.', channels: ['doc:open', 'recents:list'] },
    { why: 'the reader cannot read it', answer: { value: damaged }, text: 'This is not a PDF file, or it is damaged.', channels: ['doc:open', 'doc:close', 'recents:remove', 'recents:list'] },
  ];
  for (const c of cases) {
    test(`${c.why}: only a file the host listed leaves the recent list; the next opening clears the error box`, () =>
      withPage(host({ language: 'en', 'doc:open': { cases: { [damaged.path]: c.answer, [doc.path]: { value: doc } } } }), async (page) => {
        await asked(page);
        await page.evaluate((path) => window.hostEvent('open', path), damaged.path);
        await page.waitForSelector('.modal .d-msg');
        assert.equal(await page.textContent('.d-msg'), c.text);
        await askedCount(page, c.channels.length);
        const sent = await page.evaluate(() => window.sent.filter((m) => m.i).map((m) => [m.c, ...m.a]));
        assert.deepEqual(sent.map(([channel]) => channel), c.channels);
        if (c.channels.includes('recents:remove')) assert.deepEqual(sent.find(([channel]) => channel === 'recents:remove'), ['recents:remove', damaged.path]);

        await page.evaluate((path) => window.hostEvent('open', path), doc.path);
        await loaded(page);
        assert.equal(await page.locator('.modal').count(), 0);
      }));
  }

  test('a cancelled password keeps the file in the recent list', () => withPage(host({ 'doc:open': { value: locked } }), async (page) => {
    await asked(page);
    await page.evaluate((path) => window.hostEvent('open', path), locked.path);
    await page.waitForSelector('.dlg input[type=password]');
    await page.click('.dlg .d-btn:first-child');
    await page.waitForSelector('#home.on');
    await askedCount(page, 3);
    assert.deepEqual(await asked(page), ['doc:open', 'doc:close', 'recents:list']);
  }));
});

describe('words of the desktop', () => {
  const windows = /Windows|ویندوز|WebView2/;
  for (const platform of ['linux', 'windows']) {
    for (const language of ['fa', 'en']) {
      test(`${platform}, ${language}: the settings speak of the desktop the program runs on`, () =>
        withPage(host({ platform, language, night: 'system' }), async (page) => {
          await page.click('#barEnd .ib');
          await page.click('#menu .mi:nth-child(4)');
          await page.waitForSelector('#settings.on');
          const shown = await page.evaluate(() => [
            ...['openWith', 'newWindow'].map((key) => document.querySelector(`.s-row[data-key="${key}"] .s-sum`).textContent),
            document.querySelector('.s-row[data-key="night"] .s-value').textContent,
          ]);
          const table = await page.evaluate(([platform, language]) => (platform === 'linux' ? LINUX_WORDS : DICTS)[language], [platform, language]);
          assert.deepEqual(shown, [table['s.openWith.sum'], table['s.newWindow.sum'], table['night.system']]);
          const all = await page.textContent('#settingsList');
          if (platform === 'linux') assert.doesNotMatch(all, windows);
          else assert.match(all, windows);
        }));
    }
  }

  test('on Linux no text of either language speaks of Windows', () => withPage(host(), async (page) => {
    const found = await page.evaluate(async (pattern) => {
      const { S, T } = await import('/ui/core.js');
      const kept = S.settings;
      const hits = [];
      for (const language of ['fa', 'en']) {
        S.settings = { ...kept, language };
        for (const key of Object.keys(DICTS.en)) if (new RegExp(pattern).test(T(key))) hits.push(`${language} ${key}`);
      }
      S.settings = kept;
      return hits;
    }, windows.source);
    assert.deepEqual(found, []);
  }));
});
