// A print encoder: turns a page picture into a PNG off the page's thread.
// In: { id, bmp } with an image bitmap. Out: { id, blob } or { id, error }.
import { canWritePng, writePng } from './pngwrite.js';

// One canvas for every picture, used by one picture at a time: the engine frees a worker's
// canvases only at its next garbage collection, and a canvas per page would hold hundreds of
// page-sized buffers until then.
let canvas = null;
let queue = Promise.resolve();

async function encode({ id, bmp }) {
  try {
    if (!canvas || canvas.width !== bmp.width || canvas.height !== bmp.height) {
      canvas = new OffscreenCanvas(bmp.width, bmp.height);
    }
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(bmp, 0, 0);
    bmp.close();
    const { width, height } = canvas;
    const blob = canWritePng()
      ? await writePng(ctx.getImageData(0, 0, width, height).data, width, height)
      : await canvas.convertToBlob({ type: 'image/png' });
    self.postMessage({ id, blob });
  } catch (e) {
    bmp?.close?.();
    self.postMessage({ id, error: String(e?.message || e) });
  }
}

self.onmessage = ({ data }) => {
  queue = queue.then(() => encode(data));
};
