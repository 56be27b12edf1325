// The JPEG decoder the pdf.js worker gets where the engine has no ImageDecoder (WebKit), tested in
// Chromium with its own ImageDecoder taken away: the picture comes back whole, in its colours and
// the right way up, and at the size pdf.js asks for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('decodes a JPEG through createImageBitmap', { timeout: 60_000 }, async () => {
  const page = await browser.newPage();
  try {
    await page.goto(`${server.origin}/ui/index.html`);
    const got = await page.evaluate(async () => {
      delete globalThis.ImageDecoder;
      await import('/ui/jpeg-decoder.js');
      // Four colours in the quadrants, as a JPEG made by the browser itself.
      const source = new OffscreenCanvas(200, 200);
      const ctx = source.getContext('2d');
      [['#ff0000', 0, 0], ['#00ff00', 100, 0], ['#0000ff', 0, 100], ['#ffff00', 100, 100]].forEach(([colour, x, y]) => {
        ctx.fillStyle = colour;
        ctx.fillRect(x, y, 100, 100);
      });
      const data = new Uint8Array(await (await source.convertToBlob({ type: 'image/jpeg', quality: 1 })).arrayBuffer());

      const pixels = (image) => {
        const c = new OffscreenCanvas(image.width, image.height);
        const g = c.getContext('2d');
        g.drawImage(image, 0, 0);
        const at = (fx, fy) => [...g.getImageData(Math.floor(image.width * fx), Math.floor(image.height * fy), 1, 1).data.slice(0, 3)];
        return [at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)];
      };
      const full = new ImageDecoder({ data, type: 'image/jpeg', preferAnimation: false });
      const image = (await full.decode()).image;
      full.close();
      const small = (await new ImageDecoder({ data, type: 'image/jpeg', desiredWidth: 50, desiredHeight: 50 }).decode()).image;
      return {
        jpeg: await ImageDecoder.isTypeSupported('image/jpeg'),
        bmp: await ImageDecoder.isTypeSupported('image/bmp'),
        size: [image.width, image.height],
        quadrants: pixels(image),
        small: [small.width, small.height],
        smallQuadrants: pixels(small),
      };
    });
    assert.equal(got.jpeg, true);
    assert.equal(got.bmp, false, 'only JPEG: pdf.js resizes other pictures itself');
    assert.deepEqual(got.size, [200, 200]);
    assert.deepEqual(got.small, [50, 50]);
    const want = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0]];
    for (const quadrants of [got.quadrants, got.smallQuadrants]) {
      quadrants.forEach((rgb, i) => rgb.forEach((v, k) => assert.ok(Math.abs(v - want[i][k]) <= 12, `${rgb} near ${want[i]}`)));
    }
  } finally {
    await page.close();
  }
});
