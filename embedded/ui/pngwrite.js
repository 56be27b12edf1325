// A PNG writer for page pictures. The engine's own encoder (convertToBlob) writes every page as
// RGBA with adaptive filters, which took longer than drawing the page; a printed page is opaque
// and mostly grey, so it is written here as grey or RGB, each row filtered against the one above,
// and deflated by the engine's CompressionStream (zlib, as PNG wants).

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const GREY = 0;
const RGB = 2;
const RGBA = 6;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(parts) {
  let c = 0xFFFFFFFF;
  for (const bytes of parts) {
    for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  }
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// One chunk as its pieces: length, type, data (any number of arrays) and CRC.
function chunk(type, data) {
  const head = new Uint8Array(8);
  const view = new DataView(head.buffer);
  view.setUint32(0, data.reduce((n, d) => n + d.length, 0));
  const name = Uint8Array.from(type, (c) => c.charCodeAt(0));
  head.set(name, 4);
  const tail = new Uint8Array(4);
  new DataView(tail.buffer).setUint32(0, crc32([name, ...data]));
  return [head, ...data, tail];
}

// The fewest channels that keep every pixel: grey when red, green and blue agree everywhere,
// RGB when every pixel is opaque, else RGBA.
function colourType(rgba) {
  let grey = true;
  for (let i = 0; i < rgba.length; i += 4) {
    if (rgba[i + 3] !== 255) return RGBA;
    if (grey && (rgba[i] !== rgba[i + 1] || rgba[i] !== rgba[i + 2])) grey = false;
  }
  return grey ? GREY : RGB;
}

const CHANNELS = { [GREY]: 1, [RGB]: 3, [RGBA]: 4 };

// One buffer for the rows of every picture: a worker frees memory only at its next collection, and
// a buffer per page would pile up until then. The blob that deflating reads from is a copy.
let scratch = new Uint8Array(0);

// The rows as PNG wants them before deflating: a filter byte ("up": each byte less the one above)
// and the row's samples.
function filteredRows(rgba, width, height, type) {
  const channels = CHANNELS[type];
  const stride = width * channels;
  if (scratch.length < height * (stride + 1)) scratch = new Uint8Array(height * (stride + 1));
  const out = scratch.subarray(0, height * (stride + 1));
  const row = new Uint8Array(stride);
  const above = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    let from = y * width * 4;
    if (channels === 1) {
      for (let x = 0; x < width; x++, from += 4) row[x] = rgba[from];
    } else if (channels === 3) {
      for (let x = 0, to = 0; x < width; x++, from += 4, to += 3) {
        row[to] = rgba[from];
        row[to + 1] = rgba[from + 1];
        row[to + 2] = rgba[from + 2];
      }
    } else {
      row.set(rgba.subarray(from, from + stride));
    }
    const at = y * (stride + 1);
    out[at] = 2;
    for (let i = 0; i < stride; i++) out[at + 1 + i] = row[i] - above[i];
    above.set(row);
  }
  return out;
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

export const canWritePng = () => typeof CompressionStream === 'function';

// A PNG blob of RGBA pixels (an ImageData's data) of the given size.
export async function writePng(rgba, width, height) {
  const type = colourType(rgba);
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8; // bits per sample
  header[9] = type;
  const data = await deflate(filteredRows(rgba, width, height, type));
  return new Blob([
    new Uint8Array(SIGNATURE), ...chunk('IHDR', [header]), ...chunk('IDAT', [data]), ...chunk('IEND', []),
  ], { type: 'image/png' });
}
