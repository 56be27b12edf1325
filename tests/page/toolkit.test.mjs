// The page's shared toolkit (core.js) in the running page: texts and digits, menu placement near
// the window's edges, and the rules by which dialogs close.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';
import { openPage, size } from './lib/page.mjs';

let browser, server;
const pages = {};  // one page per language, shared by the tests, which leave it as they found it
before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer()]);
  for (const lang of ['fa', 'en']) pages[lang] = await openPage(browser, server.origin, { query: `lang=${lang}` });
});
after(async () => {
  for (const { errors } of Object.values(pages)) assert.deepEqual(errors, []);
  await browser?.close();
  await server?.close();
});

async function withPage(lang, fn) {
  const { page } = pages[lang];
  try {
    await fn(page);
  } finally {
    await page.evaluate(async () => {
      const { closeMenu } = await import('/ui/core.js');
      closeMenu();
      for (let i = 0; i < 5 && document.querySelector('.modal'); i++) {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      }
      document.querySelectorAll('.test-anchor').forEach((n) => n.remove());
    });
  }
}

describe('texts and digits', () => {
  test('placeholders, Persian digits and fallbacks', () => withPage('fa', async (page) => {
    const got = await page.evaluate(async () => {
      const { T, num, fromFaDigits } = await import('/ui/core.js');
      DICTS.en['only.en'] = 'English only {n}';
      return {
        pageOf: T('rec.pageOf', { p: 12, n: 80 }),
        missingVar: T('rec.pageOf', { p: 3 }),
        fallback: T('only.en', { n: 7 }),
        unknown: T('no.such.key'),
        decimal: num('1.0.12'),
        back: fromFaDigits('۱۲٣٤ and 56'),
      };
    });
    assert.equal(got.pageOf, 'صفحهٔ ۱۲ از ۸۰');
    assert.equal(got.missingVar, 'صفحهٔ ۳ از {n}');
    assert.equal(got.fallback, 'English only ۷');
    assert.equal(got.unknown, 'no.such.key');
    assert.equal(got.decimal, '۱٫۰٫۱۲');
    assert.equal(got.back, '1234 and 56');
  }));

  test('English keeps ASCII digits', () => withPage('en', async (page) => {
    const got = await page.evaluate(async () => {
      const { T, num } = await import('/ui/core.js');
      return [T('rec.pageOf', { p: 12, n: 80 }), num('1.5')];
    });
    assert.deepEqual(got, ['Page 12 of 80', '1.5']);
  }));

  test('esc writes markup characters as references', () => withPage('fa', async (page) => {
    const got = await page.evaluate(async () => (await import('/ui/core.js')).esc(`<a href="x">'&'</a>`));
    assert.equal(got, '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');
  }));
});

// Opens a menu of five items at the anchor and answers its box and the anchor's box.
function menuAt(page, anchor) {
  return page.evaluate(async (anchor) => {
    const { openMenu } = await import('/ui/core.js');
    let target = anchor;
    if (anchor.element) {
      target = document.createElement('button');
      target.className = 'test-anchor';
      target.style.cssText = `position:fixed;left:${anchor.element.x}px;top:${anchor.element.y}px;width:40px;height:40px`;
      document.body.append(target);
    }
    openMenu(target, ['One', 'Two', 'sep', 'Three', 'Four'].map((label) => (label === 'sep' ? label : { label })));
    const box = document.getElementById('menu').getBoundingClientRect().toJSON();
    const at = target instanceof Element ? target.getBoundingClientRect().toJSON() : null;
    return { box, at };
  }, anchor);
}

describe('menu placement', () => {
  const { width: W, height: H } = size;
  for (const lang of ['fa', 'en']) {
    test(`${lang}: a menu at a point opens beside it on the reading side`, () => withPage(lang, async (page) => {
      const { box } = await menuAt(page, { x: 500, y: 200 });
      if (lang === 'fa') assert.equal(box.right, 500);
      else assert.equal(box.left, 500);
      assert.equal(box.top, 204);
    }));

    test(`${lang}: a menu under a button lines up with its edge`, () => withPage(lang, async (page) => {
      const { box, at } = await menuAt(page, { element: { x: 500, y: 100 } });
      if (lang === 'fa') assert.equal(box.left, at.left);
      else assert.equal(box.right, at.right);
      assert.equal(box.top, at.bottom + 4);
    }));

    const corners = [
      { name: 'bottom right', x: W - 2, y: H - 2 },
      { name: 'top left', x: 2, y: 2 },
      { name: 'bottom left', x: 3, y: H - 10 },
      { name: 'top right', x: W - 1, y: 20 },
    ];
    for (const corner of corners) {
      test(`${lang}: near the ${corner.name} corner the menu stays 6px inside`, () => withPage(lang, async (page) => {
        const { box } = await menuAt(page, corner);
        assert.ok(box.left >= 6 && box.right <= W - 6, `x ${box.left}…${box.right}`);
        assert.ok(box.top >= 6 && box.bottom <= H - 6, `y ${box.top}…${box.bottom}`);
        if (corner.y > H / 2) assert.equal(box.bottom, corner.y - 4, 'opens above the point');
      }));
    }
  }

  test('the menu closes on Escape, a press outside, and before an item acts', () => withPage('fa', async (page) => {
    const got = await page.evaluate(async () => {
      const { openMenu, anyDialog } = await import('/ui/core.js');
      const menu = document.getElementById('menu');
      const tick = () => new Promise((r) => setTimeout(r, 10));
      const seen = {};
      openMenu({ x: 300, y: 300 }, [{ label: 'A', act: () => { seen.hiddenWhenActing = menu.hidden; } }]);
      seen.open = anyDialog();
      menu.querySelector('.mi').click();
      openMenu({ x: 300, y: 300 }, [{ label: 'A' }]);
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      seen.afterEscape = menu.hidden;
      openMenu({ x: 300, y: 300 }, [{ label: 'A' }]);
      document.getElementById('app').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      seen.sameTurn = menu.hidden;
      await tick();
      document.getElementById('app').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      seen.afterOutside = menu.hidden;
      return seen;
    });
    assert.deepEqual(got, { open: true, hiddenWhenActing: true, afterEscape: true, sameTurn: false, afterOutside: true });
  }));

  test('the button that opened the menu shows no tooltip over it, and keeps its name', () => withPage('en', async (page) => {
    const button = '#barEnd .ib';
    const state = () => page.$eval(button, (b) => [b.getAttribute('title'), b.getAttribute('aria-label')]);
    const [label] = await state();
    assert.ok(label);
    const closed = [label, label];
    const open = [null, label];
    await page.click(button);
    assert.deepEqual(await state(), open);
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), closed, 'Escape');
    await page.click(button);
    // The menu listens for presses outside from the task after its opening on; the engine may run
    // the next input before that task on a loaded machine, so the test lets it run first.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
    await page.mouse.click(5, 300);
    await page.waitForFunction((b) => document.querySelector(b).hasAttribute('title'), button, { timeout: 5000 }).catch(() => {});
    assert.deepEqual(await state(), closed, 'a press outside');
    const got = await page.evaluate(async (selector) => {
      const { openMenu } = await import('/ui/core.js');
      const b = document.querySelector(selector);
      const seen = [];
      const look = () => seen.push(b.getAttribute('title'));
      openMenu(b, [{ label: 'A' }]);
      openMenu({ x: 300, y: 300 }, [{ label: 'B' }]);
      look();  // another menu took its place
      openMenu(b, [{ label: 'A', act: look }]);
      document.querySelector('#menu .mi').click();
      return seen;
    }, button);
    assert.deepEqual(got, [label, label]);
  }));

  test('check boxes, shortcut labels, skipped and disabled items', () => withPage('fa', async (page) => {
    const rows = await page.evaluate(async () => {
      const { openMenu } = await import('/ui/core.js');
      openMenu({ x: 300, y: 300 }, [
        { label: 'Open', key: 'Ctrl+O' }, false, null, 'sep',
        { label: 'Night', on: true }, { label: 'Single', on: false }, { label: 'Off', disabled: true },
      ]);
      return [...document.querySelectorAll('#menu > *')].map((n) => [
        n.className, n.textContent, n.querySelector('.mi-check')?.classList.contains('on') ?? null, !!n.disabled,
      ]);
    });
    assert.deepEqual(rows, [
      ['mi', 'OpenCtrl+O', null, false],
      ['sep', '', null, false],
      ['mi', 'Night', true, false],
      ['mi', 'Single', false, false],
      ['mi', 'Off', null, true],
    ]);
  }));
});

describe('dialogs', () => {
  // Starts a dialog with a text area and a primary button that may refuse; window.result gets the
  // answer once it closes.
  async function startDialog(page, { refuse = false } = {}) {
    await page.evaluate(async (refuse) => {
      const { dialog } = await import('/ui/core.js');
      const body = document.createElement('textarea');
      body.className = 'd-field';
      window.result = undefined;
      dialog('Title', body, [
        { id: 'no', label: 'No' },
        { id: 'yes', label: 'Yes', primary: true, check: () => !refuse },
      ]).then((id) => { window.result = id; });
    }, refuse);
    await page.waitForSelector('.modal');
  }
  const result = (page) => page.evaluate(() => new Promise((r) => setTimeout(() => r(window.result), 30)));

  const cases = [
    ['Enter presses the primary button', async (page) => { await page.keyboard.press('Enter'); }, 'yes'],
    ['Escape answers nothing', async (page) => { await page.keyboard.press('Escape'); }, null],
    ['a click on a button answers its id', async (page) => { await page.click('.d-btn >> text=No'); }, 'no'],
    ['a press and release on the cover closes', async (page) => {
      await page.mouse.click(10, 10);
    }, null],
    ['a press on the cover released inside the box keeps it', async (page) => {
      const box = await page.locator('.dlg').boundingBox();
      await page.mouse.move(10, 10);
      await page.mouse.down();
      await page.mouse.move(box.x + 20, box.y + 20);
      await page.mouse.up();
    }, undefined],
    ['a press inside released on the cover keeps it', async (page) => {
      const box = await page.locator('.dlg').boundingBox();
      await page.mouse.move(box.x + 20, box.y + 20);
      await page.mouse.down();
      await page.mouse.move(10, 10);
      await page.mouse.up();
    }, undefined],
    ['Enter in a text area writes a line break', async (page) => {
      await page.click('textarea');
      await page.keyboard.type('a');
      await page.keyboard.press('Enter');
      await page.keyboard.type('b');
      assert.equal(await page.inputValue('textarea'), 'a\nb');
    }, undefined],
  ];
  for (const [name, act, expected] of cases) {
    test(name, () => withPage('fa', async (page) => {
      await startDialog(page);
      await act(page);
      assert.equal(await result(page), expected);
      assert.equal(await page.locator('.modal').count(), expected === undefined ? 1 : 0);
    }));
  }

  test('a refusing check keeps the dialog open', () => withPage('fa', async (page) => {
    await startDialog(page, { refuse: true });
    await page.keyboard.press('Enter');
    await page.click('.d-btn >> text=Yes');
    assert.equal(await result(page), undefined);
    assert.equal(await page.locator('.modal').count(), 1);
  }));

  test('the last button has the focus, a dialog counts as open, and only the top one hears Escape', () => withPage('en', async (page) => {
    const got = await page.evaluate(async () => {
      const { confirmBox, alertBox, anyDialog } = await import('/ui/core.js');
      const answers = [];
      confirmBox('Leave?', 'Changes are lost.', 'Leave', undefined, true).then((v) => answers.push(['confirm', v]));
      const focused = document.activeElement.textContent;
      const danger = document.activeElement.classList.contains('danger');
      alertBox('On top').then((v) => answers.push(['alert', v]));
      document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await new Promise((r) => setTimeout(r, 10));
      const stillOpen = anyDialog();
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await new Promise((r) => setTimeout(r, 10));
      return { focused, danger, stillOpen, answers, open: anyDialog() };
    });
    assert.deepEqual(got, {
      focused: 'Leave', danger: true, stillOpen: true,
      answers: [['alert', null], ['confirm', false]], open: false,
    });
  }));
});

test('the busy cover shows its text until closed', () => withPage('en', async (page) => {
  const got = await page.evaluate(async () => {
    const { busy } = await import('/ui/core.js');
    const b = busy('Working');
    b.set('Working 50%');
    const text = document.querySelector('.busy').textContent;
    b.close();
    return [text, document.querySelectorAll('.busy').length];
  });
  assert.deepEqual(got, ['Working 50%', 0]);
}));
