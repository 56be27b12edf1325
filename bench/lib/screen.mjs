// Pictures of the X screen for the benchmarks, from one helper process (bench/lib/screen.py), so
// that watching a program start costs a few milliseconds per picture and no new process each time.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const helper = join(dirname(fileURLToPath(import.meta.url)), 'screen.py');

export function screenGrabber(env) {
  const child = spawn('/usr/bin/python3', [helper], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let waiting = null;  // { need, parts, have, resolve, reject }
  let ended = null;
  // A helper that ends fails the picture asked for and every later one, instead of leaving the
  // bench waiting for pixels that never come.
  child.on('exit', (code) => {
    ended = new Error(`the screen helper ended (${code})`);
    waiting?.reject(ended);
    waiting = null;
  });
  child.stdout.on('data', (d) => {
    if (!waiting) return;
    waiting.parts.push(d);
    waiting.have += d.length;
    if (waiting.have >= waiting.need) {
      const { parts, resolve } = waiting;
      waiting = null;
      resolve(Buffer.concat(parts));
    }
  });
  return {
    // The region's pixels as RGB triples, row by row.
    grab: ({ x, y, w, h }) => new Promise((resolve, reject) => {
      if (ended) return reject(ended);
      waiting = { need: w * h * 3, parts: [], have: 0, resolve, reject };
      child.stdin.write(`${x} ${y} ${w} ${h}\n`);
    }),
    stop: () => child.kill(),
  };
}

// The share of pixels that show content: dark (text, lines) or strongly coloured (pictures).
// Paper, the programs' grey backgrounds and their light chrome count as empty.
export function inkShare(rgb) {
  let ink = 0;
  const n = rgb.length / 3;
  for (let i = 0; i < rgb.length; i += 3) {
    const r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    const lo = Math.min(r, g, b), hi = Math.max(r, g, b);
    if (lo < 100 || hi - lo > 80) ink++;
  }
  return ink / n;
}
