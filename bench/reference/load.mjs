// Loads a saved document with the reference package; prints one JSON object.
//
//   node load.mjs DOCUMENT             one load: its time in ms (wall clock, and processor time of
//                                      the process) and the process's peak memory in KiB (before
//                                      and after), so that the memory is that of one load
//   node load.mjs --runs N DOCUMENT    N loads in this process: the best and median wall-clock
//                                      time, the processor time of the best run, and the state
//                                      reached (heads as sorted hex, number of changes)
// A document the package refuses gives {"error": ...} and the exit status 1.
import * as A from '@automerge/automerge';
import fs from 'node:fs';

const args = process.argv.slice(2);
let runs = 0;
if (args.length === 3 && args[0] === '--runs') {
  runs = Number(args[1]);
  if (!Number.isInteger(runs) || runs < 1 || runs > 50) usage();
} else if (args.length !== 1 || args[0].startsWith('--')) {
  usage();
}
const bytes = fs.readFileSync(args[args.length - 1]);

function usage() {
  console.error('usage: node load.mjs [--runs N] DOCUMENT');
  process.exit(2);
}

function timedLoad() {
  const cpu0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  let doc;
  try {
    doc = A.load(bytes);
  } catch (e) {
    console.log(JSON.stringify({ error: `the reference refuses it: ${e.message}` }));
    process.exit(1);
  }
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  const cpu = process.cpuUsage(cpu0);
  return { doc, ms, cpu_ms: (cpu.user + cpu.system) / 1e3 };
}

if (runs === 0) {
  const before = process.resourceUsage().maxRSS;
  const { doc, ms, cpu_ms } = timedLoad();
  console.log(JSON.stringify({ ms, cpu_ms, peak_rss_kib: process.resourceUsage().maxRSS, rss_before_kib: before,
                               heads: A.getHeads(doc).length }));
} else {
  const all = [];
  let best = null;
  let state = null;
  for (let i = 0; i < runs; ++i) {
    const run = timedLoad();
    all.push(run.ms);
    if (best === null || run.ms < best.ms) best = run;
    // Only the first load's state is read; the others are let go before the next load.
    if (i === 0) state = { heads: [...A.getHeads(run.doc)].sort(), changes: A.getAllChanges(run.doc).length };
    A.free(run.doc);
  }
  const sorted = [...all].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  console.log(JSON.stringify({ bytes: bytes.length, runs, best_ms: sorted[0], median_ms: median, best_cpu_ms: best.cpu_ms,
                               all_ms: all, ...state }));
}
