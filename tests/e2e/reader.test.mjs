// The reader in the real engine: a JPEG picture is decoded by the engine (the pdf.js worker is the
// page's own, with the decoder WebKit lacks) and drawn in its colours, the right way up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useDisplay, start, stop, waitFor, sleep, fixtures, screenshot, reports, tempHome } from './lib.mjs';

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

// Notes every request for the document and the first page drawn; from then on it reads the
// document's first bytes itself every half second and reports the answer.
const rangeScript = `(() => {
  const report = (value) => console.log('E2E ' + JSON.stringify(value));
  const plain = window.fetch;
  let doc = '';
  window.fetch = async (url, options) => {
    const res = await plain(url, options);
    if (String(url).startsWith('/doc/')) {
      doc = String(url);
      report({ range: options?.headers?.Range || '', status: res.status, contentRange: res.headers.get('Content-Range') });
    }
    return res;
  };
  import(new URL('/ui/readerstate.js', location.href).href).then(({ hooks }) => {
    let inner = hooks.pageRendered, seen = false;
    const watch = (n, ...rest) => {
      inner?.(n, ...rest);
      if (seen) return;
      seen = true;
      report({ drawn: n });
      setInterval(() => plain(doc, { headers: { Range: 'bytes=0-9' } })
        .then((res) => report({ probe: res.status }), () => report({ probe: 'failed' })), 500);
    };
    Object.defineProperty(hooks, 'pageRendered', { get: () => watch, set: (fn) => { inner = fn; } });
  });
})();`;

// A document of about 8 MB whose cross-reference table is at its end (as pdf-lib writes it): pages
// of text after a large picture-less stream the first page never needs.
async function largeDocument(path) {
  const { PDFDocument, StandardFonts } = await import('pdf-lib');
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= 3; n++) doc.addPage([595, 842]).drawText(`Page ${n}`, { x: 50, y: 780, size: 40, font });
  const filler = doc.context.flateStream(new Uint8Array(0));
  filler.contents = new Uint8Array(8 << 20).map((_, i) => (i * 7919) & 0xff);
  filler.dict.delete(doc.context.obj('Filter'));
  doc.context.register(filler);
  writeFileSync(path, await doc.save({ useObjectStreams: false }));
}

test('a large document is read by ranges, and one changed on disk is refused', { timeout: 120000 }, async () => {
  const home = tempHome();
  const path = join(home, 'large.pdf');
  await largeDocument(path);
  const size = statSync(path).size;
  const run = start([path], { home, script: rangeScript });
  try {
    await waitFor('the first page drawn', () => reports(run).find((r) => r.drawn === 1), 60000);
    const before = reports(run).slice(0, reports(run).findIndex((r) => r.drawn));
    assert.ok(before.length >= 2 && before.every((r) => r.status === 206 && r.range), JSON.stringify(before));
    assert.ok(before.some((r) => r.contentRange.endsWith(`-${size - 1}/${size}`)), 'the end of the file is read first');
    const read = before.reduce((sum, r) => {
      const [from, to] = r.contentRange.match(/(\d+)-(\d+)/).slice(1).map(Number);
      return sum + to - from + 1;
    }, 0);
    assert.ok(read < size / 2, `${read} of ${size} bytes before the first page`);

    // Written over in place: the host refuses it, logs why, and the window goes on.
    const bytes = readFileSync(path);
    bytes[bytes.length - 2] ^= 1;
    writeFileSync(path, bytes);
    utimesSync(path, new Date(), new Date(Date.now() + 5000));
    await waitFor('the changed file refused', () => reports(run).find((r) => r.probe === 404));
    assert.ok(reports(run).every((r) => r.probe === undefined || r.probe === 206 || r.probe === 404));
    assert.match(readFileSync(join(run.data, 'error.log'), 'utf8'), /\] read large\.pdf: open .*large\.pdf: changed on disk/);
    assert.equal(run.code, null, 'the program runs on');
  } finally {
    await stop(run);
  }
});
