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
let t0 = now();
let single = A.change(A.init({ actor: '62656e6368' }), (d) => {
  d.text = '';
  for (const t of trace.txns) for (const p of t.patches) applyPatch(d, p);
});
out.apply_single_ms = now() - t0;

t0 = now();
let doc = A.change(A.init({ actor: '62656e6368' }), (d) => { d.text = ''; });
for (const t of trace.txns) doc = A.change(doc, (d) => { for (const p of t.patches) applyPatch(d, p); });
out.apply_txn_ms = now() - t0;

t0 = now();
const savedSingle = A.save(single);
out.save_single_ms = now() - t0;
out.save_single_bytes = savedSingle.length;
t0 = now();
const saved = A.save(doc);
out.save_txn_ms = now() - t0;
out.save_txn_bytes = saved.length;

t0 = now();
const loadedSingle = A.load(savedSingle);
out.load_single_ms = now() - t0;
t0 = now();
const loaded = A.load(saved);
out.load_txn_ms = now() - t0;
out.text_matches = loaded.text === trace.endContent && loadedSingle.text === trace.endContent;
if (process.argv[3]) fs.writeFileSync(process.argv[3], saved);
console.log(JSON.stringify(out));
