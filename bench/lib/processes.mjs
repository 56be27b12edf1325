// The benchmarks' view of a running program: its processes under /proc.
import { readFileSync } from 'node:fs';
import { children } from '../../tests/e2e/lib.mjs';

// The process and every descendant.
export function family(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...children(all[i]).map((c) => c.pid));
  return all;
}

// The process's anonymous memory (PSS, MiB): the script heaps, the page's drawings and what the
// engine allocates, without the libraries it maps.
export function anonymousMiB(pid) {
  let kib = 0;
  let anonymous = false;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/);
    if (head) anonymous = head[1] === '';
    else if (anonymous && line.startsWith('Pss:')) kib += Number(line.match(/\d+/)[0]);
  }
  return kib / 1024;
}
