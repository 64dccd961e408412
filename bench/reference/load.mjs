// Loads a saved document with the reference package; prints one JSON object: the load time in ms
// (wall clock, and processor time of the process), and the process's peak memory in KiB (before
// and after).
import * as A from '@automerge/automerge';
import fs from 'node:fs';

const bytes = fs.readFileSync(process.argv[2]);
const before = process.resourceUsage().maxRSS;
const cpu0 = process.cpuUsage();
const t0 = process.hrtime.bigint();
const doc = A.load(bytes);
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
const cpu = process.cpuUsage(cpu0);
console.log(JSON.stringify({ ms, cpu_ms: (cpu.user + cpu.system) / 1e3, peak_rss_kib: process.resourceUsage().maxRSS, rss_before_kib: before,
                             heads: A.getHeads(doc).length }));
