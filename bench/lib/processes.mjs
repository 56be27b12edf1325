// The benchmarks' view of a running program: its processes under /proc.
import { readdirSync, readFileSync } from 'node:fs';

// The process and every descendant.
export function family(pid) {
  const kids = new Map();
  for (const p of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(p));
    } catch { /* gone */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(kids.get(all[i]) || []));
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
