// Editing in a plain browser with the preview store: the tool list, pen, highlight, eraser and
// text input on the layers, undo and redo with their limit, the text dialog, the preferences,
// layers kept through zoom, and encrypted files that never enter editing.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage } from './lib/page.mjs';
import { startEditing, at } from './lib/editing.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));
const files = Object.fromEntries(['form.pdf', 'pages-30.pdf', 'encrypted.pdf'].map((n) => [`/fixtures/${n}`, fixture(n)]));

let browser, server;
before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer({ files })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens the fixture with editing allowed, runs fn and checks that the page logged no errors.
async function withDoc(name, { settings = {}, lang = 'en' } = {}, fn) {
  const { page, errors, close } = await openPage(browser, server.origin, {
    query: `open=/fixtures/${name}&lang=${lang}&edit=1`,
    storage: { settings: { language: lang, edit: true, ...settings } },
  });
  try {
    await page.waitForSelector('.page[data-page-number="1"] canvas');
    await fn(page);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
}

const state = (page) => page.evaluate(async () => {
  const { E } = await import('/ui/edit.js');
  return JSON.parse(JSON.stringify({ on: E.on, tool: E.tool, items: E.items, undo: E.undo, redo: E.redo, formsDirty: E.formsDirty }));
});

async function drag(page, points, steps = 4) {
  await page.mouse.move(...points[0]);
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(...p, { steps });
  await page.mouse.up();
}

const click = async (page, p) => drag(page, [p]);

describe('the tools', () => {
  const cases = [
    { why: 'every tool', settings: {}, tools: ['highlight', 'pen', 'text', 'form', 'eraser'] },
    { why: 'forms off', settings: { forms: false }, tools: ['highlight', 'pen', 'text', 'eraser'] },
    { why: 'only forms: no eraser', settings: { highlight: false, pen: false, text: false }, tools: ['form'] },
    { why: 'only the pen', settings: { highlight: false, text: false, forms: false }, tools: ['pen', 'eraser'] },
  ];
  for (const { why, settings, tools } of cases) {
    test(`the edit bar follows the settings: ${why}`, () => withDoc('form.pdf', { settings }, async (page) => {
      await startEditing(page);
      assert.deepEqual(await page.$$eval('.e-tool', (b) => b.map((n) => n.dataset.tool)), tools);
      assert.equal(await page.textContent('#barTitle'), 'Editing');
    }));
  }

  test('turning forms off while editing takes the form tool away at once', () => withDoc('form.pdf', {}, async (page) => {
    await startEditing(page, 'form');
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('tool-form')));
    await page.evaluate(async () => {
      const { invoke } = await import('/ui/core.js');
      await invoke('app:set', { forms: false });
    });
    await page.waitForFunction(() => !document.querySelector('.e-tool[data-tool="form"]'));
    assert.equal(await page.getAttribute('.e-tool.on', 'data-tool'), 'highlight');
  }));

  test('Settings offer the editing rows', () => withDoc('form.pdf', {}, async (page) => {
    await page.click('#barEnd .ib[aria-label="Menu"]');
    await page.click('#menu .mi >> text=Settings');
    await page.waitForSelector('#settings.on .s-row');
    const keys = await page.$$eval('#settingsList .s-row', (rows) => rows.map((r) => r.dataset.key));
    for (const key of ['edit', 'highlight', 'pen', 'text', 'forms', 'undoSteps']) assert.ok(keys.includes(key), key);
  }));

  test('with editing off in the settings, the reader offers no edit button', () => withDoc('form.pdf', { settings: { edit: false } }, async (page) => {
    assert.equal(await page.locator('#barEnd .ib[aria-label="Edit"]').count(), 0);
  }));

  test('an encrypted file never enters editing', async () => {
    const { page, errors, close } = await openPage(browser, server.origin, {
      query: 'open=/fixtures/encrypted.pdf&lang=en&edit=1', storage: { settings: { language: 'en', edit: true } },
    });
    try {
      await page.waitForSelector('.modal input[type=password]');
      await page.fill('.modal input', 'secret');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.page[data-page-number="1"] canvas');
      await page.click('#barEnd .ib[aria-label="Edit"]');
      await page.waitForSelector('.modal .d-msg');
      assert.equal(await page.textContent('.modal .d-msg'), 'This file is locked, so it cannot be edited.');
      assert.equal((await state(page)).on, false);
      assert.ok(await page.isHidden('#ebar'));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('drawing', () => {
  test('a click with the pen leaves a dot; undo and redo take it away and back', () => withDoc('form.pdf', {}, async (page) => {
    await startEditing(page, 'pen');
    await click(page, await at(page, 0.5, 0.5));
    let s = await state(page);
    assert.equal(s.items.length, 1);
    assert.equal(s.items[0].pts.length, 1);
    assert.match(await page.getAttribute('.page[data-page-number="1"] .k-edits path', 'd'), /l0\.01 0$/);
    assert.deepEqual(s.undo.map((u) => u.type), ['add']);
    assert.ok(await page.isEnabled('.undogrp .ib:first-child'));
    assert.ok(await page.isDisabled('.undogrp .ib:last-child'));

    await page.keyboard.press('Control+z');
    s = await state(page);
    assert.deepEqual([s.items.length, s.undo.length, s.redo.length], [0, 0, 1]);
    assert.equal(await page.locator('.k-edits path').count(), 0);
    await page.keyboard.press('Control+y');
    s = await state(page);
    assert.deepEqual([s.items.length, s.undo.length, s.redo.length], [1, 1, 0]);
  }));

  test('a stroke keeps points at least 1.2 screen pixels apart, in user space', () => withDoc('form.pdf', {}, async (page) => {
    await startEditing(page, 'pen');
    const [x, y] = await at(page, 0.3, 0.5);
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 30; i++) await page.mouse.move(x + i * 0.5, y);  // half a pixel each
    for (let i = 1; i <= 10; i++) await page.mouse.move(x + 15 + i * 10, y + i * 3);
    await page.mouse.up();
    const { items } = await state(page);
    const pts = items[0].pts;
    const perPixel = await page.evaluate(() => {
      const layer = document.querySelector('.page[data-page-number="1"] .k-edits');
      return layer.viewBox.baseVal.width / layer.getBoundingClientRect().width;
    });
    for (let i = 1; i < pts.length; i++) {
      assert.ok(Math.hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]) >= 1.2 * perPixel - 0.02, `point ${i}`);
    }
    assert.ok(pts.length >= 20 && pts.length <= 25, `${pts.length} points`);
    // User space: y grows upwards, so a stroke going down the screen has falling y.
    assert.ok(pts.at(-1)[1] < pts[0][1]);
    assert.equal(items[0].width, 2.5);
  }));

  test('a highlight lies below the pen, blended with multiply, in the chosen colour and width', () => withDoc('form.pdf', {}, async (page) => {
    await startEditing(page, 'highlight');
    await page.click('.e-color:nth-child(2)');
    await page.click('.e-size:last-child');
    await drag(page, [await at(page, 0.1, 0.55), await at(page, 0.6, 0.55)]);
    const { items } = await state(page);
    assert.deepEqual([items[0].kind, items[0].color, items[0].width], ['mark', '#A5D6A7', 18]);
    const look = await page.evaluate(() => {
      const marks = document.querySelector('.page[data-page-number="1"] .k-marks');
      return [getComputedStyle(marks).mixBlendMode, marks.querySelectorAll('path').length,
        document.querySelectorAll('.k-edits path').length];
    });
    assert.deepEqual(look, ['multiply', 1, 0]);
  }));

  test('with ten undo steps the eleventh change drops the first; a change after an undo empties redo', () =>
    withDoc('form.pdf', { settings: { undoSteps: 10 } }, async (page) => {
      await startEditing(page, 'pen');
      for (let i = 0; i < 11; i++) await click(page, await at(page, 0.1 + i * 0.07, 0.5));
      let s = await state(page);
      assert.equal(s.items.length, 11);
      assert.equal(s.undo.length, 10);
      assert.equal(s.undo[0].items[0].id, s.items[1].id);
      await page.keyboard.press('Control+z');
      await page.keyboard.press('Control+z');
      assert.equal((await state(page)).redo.length, 2);
      await click(page, await at(page, 0.5, 0.2));
      s = await state(page);
      assert.deepEqual([s.undo.length, s.redo.length, s.items.length], [9, 0, 10]);
    }));

  test('one erase over three strokes is one step, and its undo brings all three back', () => withDoc('form.pdf', {}, async (page) => {
    await startEditing(page, 'pen');
    for (const fx of [0.3, 0.5, 0.7]) await drag(page, [await at(page, fx, 0.4), await at(page, fx, 0.6)]);
    await drag(page, [await at(page, 0.1, 0.2), await at(page, 0.9, 0.2)]);  // stays
    await page.click('.e-tool[data-tool="eraser"]');
    await drag(page, [await at(page, 0.2, 0.5), await at(page, 0.8, 0.5)], 60);
    let s = await state(page);
    assert.equal(s.items.length, 1);
    assert.deepEqual(s.undo.map((u) => [u.type, u.items.length]).at(-1), ['remove', 3]);
    await page.keyboard.press('Control+z');
    s = await state(page);
    assert.equal(s.items.length, 4);
    assert.equal(await page.locator('.page[data-page-number="1"] .k-edits path').count(), 4);
  }));

  test('the layers come back with their items after a zoom', () => withDoc('form.pdf', {}, async (page) => {
    await startEditing(page, 'pen');
    await drag(page, [await at(page, 0.3, 0.3), await at(page, 0.6, 0.6)]);
    await page.keyboard.press('Control+=');
    await page.waitForFunction(() => document.querySelector('.page[data-page-number="1"] .k-edits path'));
    assert.equal(await page.locator('.page[data-page-number="1"] .k-edits path').count(), 1);
  }));
});

describe('texts', () => {
  const textImage = '.page[data-page-number="1"] .k-edits image';

  async function placeText(page, p, text) {
    await click(page, p);
    await page.waitForSelector('.modal .t-field');
    await page.fill('.modal .t-field', text);
    await page.click('.modal .d-btn:last-child');
    await page.waitForSelector(textImage);
  }

  test('a click on paper places the text as a picture; the dialog\'s look becomes the preference', () =>
    withDoc('form.pdf', {}, async (page) => {
      await startEditing(page, 'text');
      await click(page, await at(page, 0.3, 0.55));
      await page.waitForSelector('.modal .t-field');
      assert.equal(await page.textContent('.modal .d-title'), 'Text');
      assert.equal(await page.locator('.modal .d-btn.danger').count(), 0, 'no delete for a new text');
      await page.click('.modal .t-size:nth-child(6)');
      await page.click('.modal .t-bold');
      await page.fill('.modal .t-field', 'سلام دنیا  \n');
      assert.equal(await page.getAttribute('.modal .t-field', 'dir'), 'rtl');
      await page.click('.modal .d-btn:last-child');
      await page.waitForSelector(textImage);
      const [item] = (await state(page)).items;
      assert.deepEqual([item.kind, item.text, item.size, item.bold, item.color], ['text', 'سلام دنیا', 24, true, '#000000']);
      assert.match(item.img, /^data:image\/png;base64,/);
      assert.ok(item.w > 20 && item.h > 24 * 1.4, `${item.w} × ${item.h}`);
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('dorvo.settings')).tools?.textSize === 24);
      const tools = await page.evaluate(() => JSON.parse(localStorage.getItem('dorvo.settings')).tools);
      assert.deepEqual([tools.textSize, tools.textBold, tools.tool], [24, true, 'text']);
    }));

  test('a blank text is not placed', () => withDoc('form.pdf', {}, async (page) => {
    await startEditing(page, 'text');
    await click(page, await at(page, 0.3, 0.55));
    await page.fill('.modal .t-field', '  \n ');
    await page.click('.modal .d-btn:last-child');
    assert.deepEqual((await state(page)).items, []);
  }));

  test('a move under 4 pixels opens the dialog; a longer one moves the text, and undo puts it back', () =>
    withDoc('form.pdf', {}, async (page) => {
      await startEditing(page, 'text');
      await placeText(page, await at(page, 0.3, 0.55), 'Hello');
      const box = await page.locator(textImage).boundingBox();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      const before = (await state(page)).items[0];

      await drag(page, [[x, y], [x + 3, y]]);
      await page.waitForSelector('.modal .t-field');
      assert.equal(await page.inputValue('.modal .t-field'), 'Hello');
      await page.click('.modal .d-btn:nth-last-child(2)');  // cancel
      let s = await state(page);
      assert.deepEqual([s.items[0].x, s.items[0].y, s.undo.length], [before.x, before.y, 1]);

      await drag(page, [[x, y], [x + 40, y + 20]]);
      s = await state(page);
      assert.equal(await page.locator('.modal').count(), 0);
      assert.equal(s.undo.at(-1).type, 'move');
      assert.ok(s.items[0].x > before.x + 10 && s.items[0].y < before.y - 5, JSON.stringify(s.items[0]));
      await page.keyboard.press('Control+z');
      s = await state(page);
      assert.deepEqual([s.items[0].x, s.items[0].y], [before.x, before.y]);
    }));

  test('changing a text is one step both ways; emptying it in the dialog removes it', () => withDoc('form.pdf', {}, async (page) => {
    await startEditing(page, 'text');
    await placeText(page, await at(page, 0.3, 0.55), 'Hello');
    const open = async () => {
      await page.locator(textImage).click();
      await page.waitForSelector('.modal .t-field');
    };
    await open();
    await page.fill('.modal .t-field', 'Hello world');
    await page.click('.modal .d-btn:last-child');
    let s = await state(page);
    assert.deepEqual([s.items[0].text, s.undo.at(-1).type], ['Hello world', 'change']);
    await page.keyboard.press('Control+z');
    assert.equal((await state(page)).items[0].text, 'Hello');
    await page.keyboard.press('Control+y');
    assert.equal((await state(page)).items[0].text, 'Hello world');

    await open();
    assert.equal(await page.textContent('.modal .d-btn:first-child'), 'Delete');
    await page.fill('.modal .t-field', '');
    await page.click('.modal .d-btn:last-child');
    s = await state(page);
    assert.deepEqual([s.items.length, s.undo.at(-1).type], [0, 'remove']);
    assert.equal(await page.locator(textImage).count(), 0);
  }));
});
