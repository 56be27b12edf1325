// A small static server for page tests: the page's files under /ui/ as the program serves them,
// index.html with the security policy and the bridge script put in after <head>.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const uiRoot = join(repoRoot, 'embedded', 'ui');

export const contentSecurityPolicy =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; " +
  "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data: blob:; " +
  "connect-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'";

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.woff2': 'font/woff2', '.json': 'application/json', '.ico': 'image/x-icon',
  '.webp': 'image/webp', '.jpg': 'image/jpeg', '.wasm': 'application/wasm', '.ttf': 'font/ttf',
  '.txt': 'text/plain; charset=utf-8', '.pdf': 'application/pdf',
};

// The preview store opens test/sample.pdf beside the page; a real PDF there lets the reader open it.
// It lives with the tests only and is never shipped with the page.
export const defaultFiles = { '/ui/test/sample.pdf': join(repoRoot, 'tests', 'fixtures', 'pages-30.pdf') };

// routes: extra path -> { body, type } or async (req) => { body, type }, checked before the files.
// shell: the per-window settings given to the bridge script.
// files: extra path -> file on disk, added to (and able to replace) the default files.
export async function startServer({ routes = {}, shell = { kind: 'main', nativeRegions: false, resizable: true }, files = {} } = {}) {
  files = { ...defaultFiles, ...files };
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    try {
      let answer = routes[path];
      if (typeof answer === 'function') answer = await answer(req);
      if (!answer && path === '/__bridge/main.js') {
        const script = await readFile(join(repoRoot, 'src', 'bridge.js'), 'utf8');
        answer = { body: script.replace('__SHELL__', JSON.stringify(shell)), type: types['.js'] };
      }
      if (!answer && files[path]) {
        answer = { body: await readFile(files[path]), type: types[extname(path).toLowerCase()] || 'application/octet-stream' };
      }
      if (!answer && path.startsWith('/ui/') && !path.includes('..')) {
        let body = await readFile(join(uiRoot, path.slice(4)));
        if (path.endsWith('/index.html')) body = injectHead(body.toString('utf8'));
        answer = { body, type: types[extname(path).toLowerCase()] || 'application/octet-stream' };
      }
      if (!answer) throw Object.assign(new Error('not found'), { code: 'ENOENT' });
      res.writeHead(200, { 'Content-Type': answer.type, 'Cache-Control': 'no-store' });
      res.end(answer.body);
    } catch (e) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, close: () => new Promise((resolve) => server.close(resolve)) };
}

export function injectHead(html) {
  return html.replace('<head>',
    `<head><meta http-equiv="Content-Security-Policy" content="${contentSecurityPolicy}"><script src="/__bridge/main.js"></script>`);
}
