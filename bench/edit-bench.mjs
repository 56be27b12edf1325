// Editing and saving in the real program under Xvfb. Figures are printed, never asserted.
//
//   node bench/edit-bench.mjs      (after `make bench`; DORVO_PROGRAM names another build)
//
// - Save: the 40 MB image document with 20 strokes and one text, from pressing the save dialog's
//   button until the file is on disk (each save starts once the file has arrived whole, as it has
//   by the time a person drew twenty strokes), and in the page its phases from taking the opened file's bytes
//   until the host's answer, with the size of the upload (the changed objects only, or the whole copy). Ten such saves in one window, each opening the saved file; the memory
//   of the program and of its web process after the first save and the tenth.
// - Pen latency: on the 300-page text document at 200 %, from the page handling each pointer
//   movement to the next frame after the stroke was redrawn; median and 95th percentile.
// The page side runs in a development build's test script; GTK's save dialog is answered with
// xdotool.
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchDocuments } from './lib/documents.mjs';
import { family } from './lib/processes.mjs';
import { startXvfb } from '../tests/e2e/lib.mjs';

const run = promisify(execFile);
const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const program = process.env.DORVO_PROGRAM || join(root, 'build', 'bench', 'dorvo');
const CYCLES = Number(process.env.CYCLES) || 10;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * q))];

const docFolder = join(root, 'build', 'bench-docs');
mkdirSync(docFolder, { recursive: true });
const docs = await benchDocuments(docFolder);
const xvfb = await startXvfb();
const env = { ...process.env, DISPLAY: xvfb.display, GSETTINGS_BACKEND: 'memory' };
const xdotool = (...args) => run('xdotool', args.map(String), { env });

// Shared by both page scripts: reports, waiting, the modules.
const prelude = `
  const report = (value) => console.log('BENCH ' + JSON.stringify(value));
  const until = async (check) => { for (;;) { const v = await check(); if (v) return v; await new Promise((r) => setTimeout(r, 20)); } };
  const q = (s) => document.querySelector(s);
  const module = (name) => import(new URL('/ui/' + name, location.href).href);
  const { E } = await module('edit.js');
  const { R } = await module('readerstate.js');
  const { renderText } = await module('textpic.js');
  const editing = async () => {
    await until(() => R.pdf && q('.page[data-page-number="1"] canvas') && q('#barEnd .ib[aria-label="Edit"]'));
    q('#barEnd .ib[aria-label="Edit"]').click();
    await until(() => q('.page[data-page-number="1"] .k-edits'));
  };`;

// Twenty strokes and one text per cycle, saved; in the page, the time to take the opened file's
// bytes from pdf.js, and the upload's fetch with the size it sent.
const saveScript = `(async () => {${prelude}
  const send = window.fetch;
  let started = 0, fetched = 0;
  window.fetch = async (url, init) => {
    const saving = String(url).startsWith('/save/');
    const sent = performance.now();
    const answer = await send(url, init);
    if (saving) {
      const now = performance.now();
      report({ phases: [fetched - started, now - sent, init.body.byteLength] });
      report({ saved: now - started });
    }
    return answer;
  };
  for (let cycle = 1; cycle <= ${CYCLES}; cycle++) {
    await editing();
    // A person drawing twenty strokes takes longer than the rest of the file takes to arrive.
    await R.pdf.getDownloadInfo();
    for (let i = 0; i < 20; i++) {
      const pts = Array.from({ length: 40 }, (_, k) => [50 + k * 10, 100 + i * 30 + (k % 2) * 8]);
      E.items.push({ id: ++E.seq, page: 1, kind: 'pen', color: '#1565C0', width: 2.5, pts });
    }
    const look = { size: 14, color: '#000000', bold: false, font: '' };
    E.items.push({ id: ++E.seq, page: 1, kind: 'text', x: 60, y: 760, text: 'سلام دنیا', ...look,
      ...(await renderText('سلام دنیا', 14, '#000000', false, '')) });
    const name = R.doc.name;
    const getData = R.pdf.getData.bind(R.pdf);
    R.pdf.getData = async () => {
      started = performance.now();
      const bytes = await getData();
      fetched = performance.now();
      return bytes;
    };
    q('#barEnd .ib.save').click();
    await until(() => q('.modal .d-btn'));
    q('.modal .d-btn:last-child').click();
    report({ dialog: cycle });
    await until(() => R.doc && R.doc.name !== name && R.pdf && !q('.busy'));
    report({ opened: cycle });
  }
})().catch((e) => console.log('BENCH ' + JSON.stringify({ error: String(e) })));`;

// The pen at 200 %: latencies of the movements the test sends.
const penScript = `(async () => {${prelude}
  await editing();
  R.viewer.currentScaleValue = 2;
  await until(() => q('.page[data-page-number="1"] .k-edits') && q('.page[data-page-number="1"] canvas'));
  q('.e-tool[data-tool="pen"]').click();
  const lat = [];
  // WebKitGTK's event times come from another clock than performance.now(), so the time runs from
  // the moment the page handles the movement.
  document.addEventListener('pointermove', (e) => {
    if (!(e.buttons & 1)) return;
    const handled = performance.now();
    requestAnimationFrame(() => lat.push(performance.now() - handled));
  }, true);
  const box = q('.page[data-page-number="1"]').getBoundingClientRect();
  report({ at: [Math.round(box.left + 100), Math.round(Math.max(box.top, 60) + 100)] });
  await until(() => E.items.length === 1);
  report({ latencies: lat });
})().catch((e) => console.log('BENCH ' + JSON.stringify({ error: String(e) })));`;

function start(file, script) {
  const home = mkdtempSync(join(tmpdir(), 'dorvo-bench-'));
  writeFileSync(join(home, 'script.js'), script);
  mkdirSync(join(home, 'Dorvo Data'));
  writeFileSync(join(home, 'Dorvo Data', 'settings.json'), JSON.stringify({ language: 'en', edit: true }));
  const child = spawn(program, [file], {
    env: { ...env, DORVO_HOME: home, XDG_RUNTIME_DIR: home, XDG_DATA_HOME: home, DORVO_DEBUG: '1', DORVO_SPARE_AFTER: '0',
      DORVO_TEST_SCRIPT: join(home, 'script.js') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const r = { child, home, reports: [] };
  const read = (d) => {
    for (const m of String(d).matchAll(/CONSOLE LOG BENCH (.*)$/gm)) r.reports.push(JSON.parse(m[1]));
  };
  child.stdout.on('data', read);
  child.stderr.on('data', read);
  return r;
}

async function next(r, key, ms = 180000) {
  const end = Date.now() + ms;
  for (;;) {
    const i = r.reports.findIndex((x) => key in x || 'error' in x);
    if (i >= 0) {
      const [got] = r.reports.splice(i, 1);
      if (got.error) throw new Error(got.error);
      return got[key];
    }
    if (Date.now() > end) throw new Error(`no "${key}" from the page`);
    await sleep(20);
  }
}

async function stop(r) {
  r.child.kill('SIGTERM');
  await new Promise((res) => (r.child.exitCode !== null ? res() : r.child.on('exit', res)));
  rmSync(r.home, { recursive: true, force: true });
}

// PSS in MiB of the program with all its processes, and of its web processes alone.
function pss(pid) {
  let all = 0, web = 0;
  for (const p of family(pid)) {
    try {
      const kib = Number(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
      all += kib;
      if (readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces')) web += kib;
    } catch { /* gone */ }
  }
  return { all: all / 1024, web: web / 1024 };
}

// Waits for a file to appear: the host renames the finished copy into place.
async function appeared(path, ms = 180000) {
  const end = Date.now() + ms;
  while (!existsSync(path)) {
    if (Date.now() > end) throw new Error(`${path} never appeared`);
    await sleep(5);
  }
  return performance.now();
}

async function windowNamed(name) {
  for (let i = 0; i < 600; i++) {
    const out = await xdotool('search', '--onlyvisible', '--name', name).then((o) => o.stdout, () => '');
    if (out.trim()) return out.trim().split('\n')[0];
    await sleep(100);
  }
  throw new Error(`no window "${name}"`);
}

async function saves() {
  const r = start(docs.images, saveScript);
  const times = [];
  const onDisk = [];
  const memory = [];
  try {
    for (let cycle = 1; cycle <= CYCLES; cycle++) {
      await next(r, 'dialog');
      await windowNamed('Save the changes as a new file');
      await sleep(700);
      const target = join(r.home, `saved-${cycle}.pdf`);
      await xdotool('key', 'ctrl+a');
      await xdotool('type', '--delay', 5, target);
      const pressed = performance.now();
      await xdotool('key', 'Return');
      onDisk.push((await appeared(target)) - pressed);
      const [bytes, upload, sent] = (await next(r, 'phases')).map(Math.round);
      times.push(await next(r, 'saved'));
      console.log(`save ${cycle}: save button to file on disk ${Math.round(onDisk.at(-1))} ms; in the page: the opened ` +
        `file's bytes from pdf.js ${bytes} ms, upload of ${sent} bytes and writing ${upload} ms`);
      await next(r, 'opened');
      if (cycle === 1 || cycle === CYCLES) {
        await sleep(3000);
        memory.push(pss(r.child.pid));
      }
    }
    // What the engine frees only at a later collection shows here as growth; a leak stays.
    await sleep(30000);
    const idle = pss(r.child.pid);
    const size = statSync(join(r.home, 'saved-1.pdf')).size;
    const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
    console.log(`save of ${(size / 2 ** 20).toFixed(1)} MiB with 20 strokes and one text, save button to file on disk: ` +
      `median ${s(quantile(onDisk, 0.5))}, slowest ${s(Math.max(...onDisk))} (${onDisk.length} saves; goal ≤ 2 s); ` +
      `from taking the opened file's bytes to the host's answer: median ${s(quantile(times, 0.5))}`);
    const [first, last] = memory;
    console.log(`memory after save 1: ${first.all.toFixed(0)} MiB PSS (web process ${first.web.toFixed(0)} MiB), ` +
      `after save ${CYCLES}: ${last.all.toFixed(0)} MiB PSS (web process ${last.web.toFixed(0)} MiB); growth ` +
      `${(last.all - first.all).toFixed(0)} MiB, web process ${(last.web - first.web).toFixed(0)} MiB (goal ≤ 20 MiB); ` +
      `30 s later: web process ${idle.web.toFixed(0)} MiB (growth ${(idle.web - first.web).toFixed(0)} MiB)`);
  } finally {
    await stop(r);
  }
}

async function pen() {
  const r = start(docs.text, penScript);
  try {
    const at = await next(r, 'at');
    const win = await windowNamed(' - Dorvo$');
    await xdotool('mousemove', '--window', win, ...at);
    await xdotool('mousedown', 1);
    for (let i = 1; i <= 150; i++) {
      await xdotool('mousemove', '--window', win, at[0] + (i % 50) * 6, at[1] + Math.floor(i / 50) * 40 + (i % 7));
      await sleep(16);
    }
    await xdotool('mouseup', 1);
    const lat = await next(r, 'latencies');
    console.log(`pen latency at 200 % (${lat.length} movements): median ${quantile(lat, 0.5).toFixed(1)} ms, ` +
      `95th percentile ${quantile(lat, 0.95).toFixed(1)} ms (goal: median ≤ 16 ms)`);
  } finally {
    await stop(r);
  }
}

if (!existsSync(program)) throw new Error(`${program} is missing: make bench (or set DORVO_PROGRAM)`);
try {
  await pen();
  await saves();
} finally {
  xvfb.stop();
}
