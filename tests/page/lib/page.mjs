// Opens the page in a fresh browser context, as in the program but with the preview store: local
// storage can be filled first, and a stand-in host can take the place of the engine (see host.mjs).
import { standInHost } from './host.mjs';

export const size = { width: 1100, height: 760 };

// storage: key -> value, stored as JSON under "dorvo." + key before the page loads.
// host: answers of the stand-in host; the page then talks to it through the bridge.
// cores: the processor count the page sees instead of the machine's.
export async function openPage(browser, origin, { query = '', storage, host, cores, viewport = size, colorScheme = 'light' } = {}) {
  const context = await browser.newContext({ viewport, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  if (host) await page.addInitScript(standInHost, host);
  if (cores) await page.addInitScript((n) => Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => n }), cores);
  if (storage) {
    // Only before the first load, so that a reload sees what the page stored itself.
    await page.addInitScript((items) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      for (const [key, value] of Object.entries(items)) localStorage.setItem('dorvo.' + key, JSON.stringify(value));
    }, storage);
  }
  await page.goto(`${origin}/ui/index.html${query ? '?' + query : ''}`);
  await page.waitForSelector('#barTitle:not(:empty)');
  await page.evaluate(() => document.fonts.ready);
  return { page, errors, close: () => context.close() };
}
