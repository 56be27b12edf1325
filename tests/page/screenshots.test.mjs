// Pictures of home, settings and About in both languages and both themes, written to
// test-output/screenshots/ to be looked at; each checks that the app font and the artwork loaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { launchBrowser } from './lib/browser.mjs';
import { repoRoot, startServer } from './lib/server.mjs';
import { openPage, size } from './lib/page.mjs';

const outDir = join(repoRoot, 'test-output', 'screenshots');

let browser, server;
before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer(), mkdir(outDir, { recursive: true })]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Every face of the app font that the screen needed has loaded, and so has every picture.
async function assertDrawn(page) {
  const got = await page.evaluate(async () => {
    await document.fonts.ready;
    const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Vazirmatn');
    const images = await Promise.all([...document.images].map((img) => img.decode().then(() => true, () => false)));
    return { loaded: faces.filter((f) => f.status === 'loaded').length, failed: faces.filter((f) => f.status === 'error').length, images };
  });
  assert.ok(got.loaded >= 1, 'the app font is in use');
  assert.equal(got.failed, 0);
  assert.ok(got.images.every(Boolean), 'every picture decoded');
}

for (const lang of ['fa', 'en']) {
  for (const night of ['off', 'on']) {
    const theme = night === 'on' ? 'night' : 'light';
    test(`${lang}, ${theme}: home, settings, About`, async () => {
      const { page, errors, close } = await openPage(browser, server.origin, { query: `lang=${lang}&night=${night}` });
      try {
        const shot = async (screen) => {
          await assertDrawn(page);
          await page.mouse.move(0, size.height - 1);
          await page.screenshot({ path: join(outDir, `${screen}-${lang}-${theme}.png`), animations: 'disabled' });
        };
        await page.waitForSelector('.r-row');
        await shot('home');

        await page.click('#barEnd .ib');
        await page.click('#menu .mi:last-child');
        await page.waitForSelector('.about-logo');
        await shot('about');
        await page.keyboard.press('Escape');

        await page.click('#barEnd .ib');
        await page.click('#menu .mi:nth-child(4)');
        await page.waitForSelector('#settings.on .s-row');
        await shot('settings');
        await page.locator('#settings .scroll').evaluate((n) => { n.scrollTop = n.scrollHeight; });
        await shot('settings-end');
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
}
