// Loads a saved document with the reference package; prints one JSON object: the load time in ms
// and the process's peak memory in KiB (before and after).
import * as A from '@automerge/automerge';
import fs from 'node:fs';

const bytes = fs.readFileSync(process.argv[2]);
const before = process.resourceUsage().maxRSS;
const t0 = process.hrtime.bigint();
const doc = A.load(bytes);
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
console.log(JSON.stringify({ ms, peak_rss_kib: process.resourceUsage().maxRSS, rss_before_kib: before,
                             heads: A.getHeads(doc).length }));
