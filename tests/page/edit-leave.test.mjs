// The discard question on every way out of a document with changes (typed form values while
// reading, or drawn items while editing): keeping stays with the document and its changes; leaving
// drops them and goes on. With a stand-in host that records what the page asks.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));

let browser, server;
before(async () => {
  const files = { '/doc/t1': fixture('form.pdf'), '/doc/t2': fixture('pages-30.pdf') };
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const settings = {
  language: 'en', night: 'off', darkPages: false, layout: 'continuous', rtl: false, resume: true,
  keepOn: true, pageNum: true, handle: true, autoHide: true, recents: true, goTo: true, bookmarks: true,
  showFolder: true, search: true, print: false, select: true, links: true, newWindow: true,
  openWith: true, edit: true, highlight: true, pen: true, text: true, forms: true, undoSteps: 50,
};
const doc = { token: 't1', path: '/home/u/form.pdf', name: 'form.pdf', size: 10, id: 'a'.repeat(40), state: { page: 0 }, folder: '/home/u' };
const other = { token: 't2', path: '/home/u/other.pdf', name: 'other.pdf', size: 10, id: 'b'.repeat(40), state: { page: 0 }, folder: '/home/u' };

const host = {
  'app:state': { value: { version: '1.0.12-dev', settings, dataDir: 'D', portable: false, dev: true, initial: doc.path, views: 1 } },
  'recents:list': { value: [] },
  'doc:pick': { value: other.path },
  'doc:open': { cases: { [doc.path]: { value: doc }, [other.path]: { value: other } } },
};

const nameField = '.annotationLayer [data-element-id="9R"]';

async function withDoc(fn) {
  const { page, errors, close } = await openPage(browser, server.origin, { host });
  try {
    await page.waitForSelector(nameField);
    await fn(page);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
}

const changes = (page) => page.evaluate(async () => {
  const { E, hasChanges } = await import('/ui/edit.js');
  return { on: E.on, changed: hasChanges() };
});
const sentSince = (page, from) => page.evaluate((n) => window.sent.slice(n).map((m) => m.c + (m.a?.length ? ' ' + m.a[0] : '')), from);
const sentCount = (page) => page.evaluate(() => window.sent.length);

// The two kinds of change.
const kinds = {
  'typed form values': async (page) => {
    await page.fill(nameField, 'John');
  },
  'drawn items': async (page) => {
    await page.click('#barEnd .ib[aria-label="Edit"]');
    await page.click('.e-tool[data-tool="pen"]');
    const box = await page.locator('.page[data-page-number="1"] .k-edits').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  },
};

// Each way out, and what the page asks the host once it goes on.
const ways = [
  { why: 'the back button', act: (page) => page.click('#btnBack'), goes: { reading: 'doc:close', editing: null } },
  { why: 'a file from the open dialog', act: (page) => page.keyboard.press('Control+o'), goes: `doc:open ${other.path}` },
  { why: 'a dropped file', act: (page) => page.evaluate((p) => window.hostEvent('drop', [p]), other.path), goes: `doc:open ${other.path}` },
  { why: 'a file handed over by a second start', act: (page) => page.evaluate((p) => window.hostEvent('open', p), other.path), goes: `doc:open ${other.path}` },
  { why: 'closing the window', act: (page) => page.evaluate(() => window.hostEvent('win:closing')), goes: 'win:closeNow' },
];

describe('the discard question', () => {
  for (const [kind, change] of Object.entries(kinds)) {
    for (const way of ways) {
      test(`${kind}, ${way.why}: keep stays, leave goes on`, () => withDoc(async (page) => {
        await change(page);
        const editing = (await changes(page)).on;
        assert.deepEqual(await changes(page), { on: editing, changed: true });
        const goes = typeof way.goes === 'string' ? way.goes : way.goes[editing ? 'editing' : 'reading'];

        let from = await sentCount(page);
        await way.act(page);
        await page.waitForSelector('.modal .d-btn.danger');
        assert.equal(await page.textContent('.modal .d-title'), 'Changes not saved');
        await page.click('.modal .d-btn:first-child');  // keep editing
        await page.waitForTimeout(100);
        const kept = await sentSince(page, from);
        assert.ok(!kept.some((c) => /^(doc:open|doc:close|win:closeNow)/.test(c)), kept.join());
        assert.deepEqual(await changes(page), { on: editing, changed: true });
        assert.equal(await page.textContent('#barTitle'), editing ? 'Editing' : 'form.pdf');
        if (!editing) assert.equal(await page.inputValue(nameField), 'John');

        from = await sentCount(page);
        await way.act(page);
        await page.waitForSelector('.modal .d-btn.danger');
        await page.click('.modal .d-btn.danger');
        assert.deepEqual(await changes(page), { on: false, changed: false });
        if (goes) await page.waitForFunction(([n, c]) => window.sent.slice(n).some((m) => m.c + (m.a?.length ? ' ' + m.a[0] : '') === c), [from, goes]);
        else assert.ok(await page.isVisible('#reader.on'));
      }));
    }
  }

  test('leaving drops the typed values: the fields show the file\'s own values again', () => withDoc(async (page) => {
    await page.click('#barEnd .ib[aria-label="Edit"]');
    await page.click('.e-tool[data-tool="form"]');
    await page.fill(nameField, 'John');
    await page.keyboard.press('Escape');
    await page.click('.modal .d-btn.danger');
    await page.waitForSelector(nameField);
    assert.equal(await page.inputValue(nameField), '');
    assert.deepEqual(await changes(page), { on: false, changed: false });
    assert.equal(await page.textContent('#barTitle'), 'form.pdf');
  }));
});
