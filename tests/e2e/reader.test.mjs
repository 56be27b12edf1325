// The reader in the real engine: a JPEG picture is decoded by the engine (the pdf.js worker is the
// page's own, with the decoder WebKit lacks) and drawn in its colours, the right way up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useDisplay, start, stop, waitFor, sleep, fixtures, screenshot, reports } from './lib.mjs';

useDisplay();

// Notes the workers the page starts, then reads the first page's canvas once pdf.js has drawn it:
// the colours at the centres of its four quadrants.
const script = `(() => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  const NativeWorker = window.Worker;
  window.Worker = class extends NativeWorker {
    constructor(url, options) {
      super(url, options);
      report({ worker: new URL(url, location.href).pathname });
    }
  };
  // Editing fills in the same hook, before or after this script: the report goes in front of it.
  import(new URL('/ui/readerstate.js', location.href).href).then(({ hooks }) => {
    let seen = false;
    let inner = hooks.pageRendered;
    const watch = (n, ...rest) => {
      inner?.(n, ...rest);
      if (seen || n !== 1) return;
      seen = true;
      const canvas = document.querySelector('#viewer .page[data-page-number="1"] canvas');
      const g = canvas.getContext('2d');
      const at = (fx, fy) => [...g.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data.slice(0, 3)];
      report({ quadrants: [at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)] });
    };
    Object.defineProperty(hooks, 'pageRendered', { get: () => watch, set: (fn) => { inner = fn; } });
  });
})();`;

test('a JPEG picture is drawn in its colours, the right way up', { timeout: 120000 }, async () => {
  const run = start([join(fixtures, 'picture.pdf')], { script });
  try {
    const drawn = await waitFor('the page drawn', () => reports(run).find((r) => r.quadrants));
    assert.ok(reports(run).some((r) => r.worker === '/ui/pdf-worker.js'), 'pdf.js runs the page\'s worker');
    await sleep(1000);  // the canvas is put in place once drawn
    await screenshot('reader-picture');
    const want = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0]];
    drawn.quadrants.forEach((rgb, i) => rgb.forEach((v, k) =>
      assert.ok(Math.abs(v - want[i][k]) <= 16, `quadrant ${i}: ${rgb} near ${want[i]}`)));
  } finally {
    await stop(run);
  }
});
