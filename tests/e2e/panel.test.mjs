// The side panel in the real program: F4 opens it beside the pages, a click on an outline entry
// lands on that entry's page, and the open panel is remembered in settings.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useDisplay, start, stop, waitFor, sleep, fixtures, screenshot, reports, waitForWindow, xdotool } from './lib.mjs';

useDisplay();

// Reports when the first page's text is shown, where the entry of the third chapter lies once the
// panel is open, every page the reader comes to, and where each page it draws stands.
const script = `(() => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (fn) => { for (;;) { const v = fn(); if (v) return v; await sleep(100); } };
  import(new URL('/ui/readerstate.js', location.href).href).then(async ({ R }) => {
    await until(() => document.querySelector('.textLayer span') && R.bus);
    R.bus.on('pagechanging', (e) => report({ page: e.pageNumber }));
    R.bus.on('pagerendered', (e) => report({ drawn: e.pageNumber, top: e.source.div.getBoundingClientRect().top }));
    report({ step: 'shown' });
    const title = await until(() => [...document.querySelectorAll('#panel:not([hidden]) .ol-title')]
      .find((t) => t.textContent.startsWith('فصل سوم')));
    const panel = document.querySelector('#panel').getBoundingClientRect();
    const r = title.getBoundingClientRect();
    report({ step: 'panel', right: panel.right, width: innerWidth, at: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] });
  });
})();`;

test('F4 opens the panel and an outline entry lands on its page', { timeout: 120000 }, async () => {
  const run = start([join(fixtures, 'outline-headings.pdf')], { script });
  try {
    const win = await waitForWindow('outline-headings.pdf');
    await waitFor('the first page', () => reports(run).find((r) => r.step === 'shown'), 60000);
    await xdotool('mousemove', '--window', win, 400, 400);
    await xdotool('click', 1);
    await xdotool('key', 'F4');
    const panel = await waitFor('the open panel', () => reports(run).find((r) => r.step === 'panel'));
    assert.equal(panel.right, panel.width, 'at the right side in Persian');
    await sleep(300);
    await xdotool('mousemove', '--window', win, ...panel.at);
    await xdotool('click', 1);
    await waitFor('page 4', () => reports(run).some((r) => r.page === 4));
    const drawn = await waitFor('page 4 drawn', () => reports(run).find((r) => r.drawn === 4));
    // The chapter's heading stands at the top of page 4, and so at the top of the view.
    assert.ok(Math.abs(drawn.top) < 200, `page 4 starts at ${drawn.top}`);
    await sleep(2000);  // WebKit shows the drawn page a moment later
    await screenshot('panel-outline');
  } finally {
    await stop(run);
  }
  const settings = JSON.parse(readFileSync(join(run.data, 'settings.json'), 'utf8'));
  assert.equal(settings.panel, true);
});
