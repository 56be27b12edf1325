// The print encoder's PNG writer: what it writes must decode, in the engine's own decoder, to
// exactly the pixels it was given, in the fewest channels that keep them.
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

// Pictures of an odd size, so that rows of every kind meet: a grey page with dark "text" and a
// white margin, a coloured one (a stroke and a yellow highlight on grey), and one with holes.
const CASES = [
  { name: 'grey text on white', type: 0 },
  { name: 'coloured marks', type: 2 },
  { name: 'transparent holes', type: 6 },
];

test('pictures come back pixel for pixel, as grey, RGB or RGBA', { timeout: 60_000 }, async () => {
  const page = await browser.newPage();
  try {
    await page.goto(`${server.origin}/ui/index.html`);
    const got = await page.evaluate(async (cases) => {
      const { writePng } = await import('/ui/pngwrite.js');
      const width = 131;
      const height = 77;
      const picture = (name) => {
        const rgba = new Uint8ClampedArray(width * height * 4);
        for (let y = 0; y < height; y++) {
          for (let x = 0; x < width; x++) {
            const i = (y * width + x) * 4;
            let v = (x > 10 && x < 120 && (y % 9) < 5 && ((x * 7 + y * 3) % 11) < 6) ? (x * y) % 200 : 255;
            let [r, g, b, a] = [v, v, v, 255];
            if (name === 'coloured marks' && y > 30 && y < 40) [r, g, b] = [21, 101, 192];
            if (name === 'coloured marks' && x > 60 && x < 90) [r, g, b] = [255, 235, v / 4];
            if (name === 'transparent holes' && (x + y) % 13 === 0) [r, g, b, a] = [0, 0, 0, 0];
            rgba.set([r, g, b, a], i);
          }
        }
        return rgba;
      };
      const out = [];
      for (const { name } of cases) {
        const rgba = picture(name);
        const blob = await writePng(rgba, width, height);
        const bytes = new Uint8Array(await blob.arrayBuffer());
        const image = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const canvas = new OffscreenCanvas(width, height);
        const ctx = canvas.getContext('2d');
        ctx.drawImage(image, 0, 0);
        const back = ctx.getImageData(0, 0, width, height).data;
        let differ = 0;
        for (let i = 0; i < back.length; i++) if (back[i] !== rgba[i]) differ++;
        out.push({ name, type: blob.type, colourType: bytes[25], size: [image.width, image.height], differ });
      }
      return out;
    }, CASES);
    for (const [i, { name, type }] of CASES.entries()) {
      assert.deepEqual(got[i], { name, type: 'image/png', colourType: type, size: [131, 77], differ: 0 }, name);
    }
  } finally {
    await page.close();
  }
});
