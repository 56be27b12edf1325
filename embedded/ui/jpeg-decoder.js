// pdf.js decodes JPEG pictures with the engine's ImageDecoder where one exists, else with its own
// JavaScript decoder, which is many times slower. WebKit has no ImageDecoder, but decodes JPEG in
// createImageBitmap: this stands in for the part of ImageDecoder that pdf.js uses. pdf.js itself
// decides which pictures may go this way (plain RGB or grey, no colour transform to undo).
if (typeof ImageDecoder === 'undefined' && typeof createImageBitmap === 'function') {
  globalThis.ImageDecoder = class {
    static isTypeSupported(type) {
      return Promise.resolve(type === 'image/jpeg');
    }

    #bitmap;

    constructor({ data, type, desiredWidth, desiredHeight }) {
      const options = { colorSpaceConversion: 'none' };
      if (desiredWidth && desiredHeight) {
        Object.assign(options, { resizeWidth: desiredWidth, resizeHeight: desiredHeight, resizeQuality: 'high' });
      }
      this.#bitmap = createImageBitmap(new Blob([data], { type }), options);
    }

    async decode() {
      return { image: await this.#bitmap };
    }

    close() {}
  };
}
