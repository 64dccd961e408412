// Replays an editing trace with the reference package, in the same phases as automerge_trace.
// Prints one JSON object. Positions in the trace count code points; the reference counts UTF-16
// units, so they are converted when the trace has characters outside the BMP.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import zlib from 'node:zlib';

const trace = JSON.parse(zlib.gunzipSync(fs.readFileSync(process.argv[2])).toString('utf8'));
const astral = /[\u{10000}-\u{10ffff}]/u;
const needsConversion = trace.txns.some((t) => t.patches.some((p) => astral.test(p[2])));
const now = () => Number(process.hrtime.bigint()) / 1e6;
// Processor time of the process so far, in ms (each phase's beside its wall-clock time).
const cpu = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1e3;
};
let t0, c0;
const start = () => {
  t0 = now();
  c0 = cpu();
};
const stop = (phase) => {
  out[`${phase}_ms`] = now() - t0;
  out[`${phase}_cpu_ms`] = cpu() - c0;
};

function applyPatch(d, p) {
  let [pos, del, ins] = p;
  if (needsConversion) {
    const cps = [...d.text];
    const start = cps.slice(0, pos).join('').length;
    const end = cps.slice(0, pos + del).join('').length;
    pos = start;
    del = end - start;
  }
  A.splice(d, ['text'], pos, del, ins);
}

const out = {};
start();
let single = A.change(A.init({ actor: '62656e6368' }), (d) => {
  d.text = '';
  for (const t of trace.txns) for (const p of t.patches) applyPatch(d, p);
});
stop('apply_single');

start();
let doc = A.change(A.init({ actor: '62656e6368' }), (d) => { d.text = ''; });
for (const t of trace.txns) doc = A.change(doc, (d) => { for (const p of t.patches) applyPatch(d, p); });
stop('apply_txn');

start();
const savedSingle = A.save(single);
stop('save_single');
out.save_single_bytes = savedSingle.length;
start();
const saved = A.save(doc);
stop('save_txn');
out.save_txn_bytes = saved.length;

start();
const loadedSingle = A.load(savedSingle);
stop('load_single');
start();
const loaded = A.load(saved);
stop('load_txn');
const changes = A.getAllChanges(doc);
const chunks = new Uint8Array(changes.reduce((n, c) => n + c.length, 0));
changes.reduce((at, c) => (chunks.set(c, at), at + c.length), 0);
out.chunks_bytes = chunks.length;
start();
const fromChunks = A.load(chunks);
stop('load_chunks');
out.text_matches = loaded.text === trace.endContent && loadedSingle.text === trace.endContent &&
  fromChunks.text === trace.endContent;
if (process.argv[3]) fs.writeFileSync(process.argv[3], saved);
console.log(JSON.stringify(out));
