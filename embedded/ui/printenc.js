// A print encoder: turns a page picture into a PNG off the page's thread.
// In: { id, bmp } with an image bitmap. Out: { id, blob } or { id, error }.
self.onmessage = async ({ data: { id, bmp } }) => {
  try {
    const canvas = new OffscreenCanvas(bmp.width, bmp.height);
    canvas.getContext('2d').drawImage(bmp, 0, 0);
    bmp.close();
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    self.postMessage({ id, blob });
  } catch (e) {
    bmp?.close?.();
    self.postMessage({ id, error: String(e?.message || e) });
  }
};
