// Batches apply all or nothing: the reference makes a document, good changes and changes that
// decode but fail when applied (which it refuses too); the driver plays them in batches. A failed
// batch must leave our saved document byte for byte as it was, with the same heads and missing
// deps; later good batches (including the held-back changes once their deps arrive) must bring it
// to the state the reference reaches with the good changes alone, and every save must load in the
// reference.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { plain, runDriver, expectEqual, finish, tmpdir, concat } from './common.mjs';

const driver = process.argv[2];

const hashOf = (c) => A.decodeChange(c).hash;

// ---- what the reference makes ----
let base = A.change(A.init({ actor: 'aa' }), { time: 1 }, (d) => {
  d.title = 'hello';
  d.list = [0, 1, 2];
});
base = A.change(base, { time: 2 }, (d) => { d.n = new A.Counter(1); });
const baseChanges = A.getAllChanges(base);
const heads = A.getHeads(base);
const listId = A.getObjectId(base, 'list');
const maxOp = Math.max(...baseChanges.map((c) => { const d = A.decodeChange(c); return d.startOp + d.ops.length - 1; }));

// A chain of four changes of "bb".
let bbDoc = A.clone(base, { actor: 'bb' });
const bb = [];
for (let i = 0; i < 4; i++) {
  const next = A.change(bbDoc, { time: 10 + i }, (d) => { d[`bb${i}`] = i; });
  bb.push(A.getChanges(bbDoc, next)[0]);
  bbDoc = next;
}

// Changes that decode but cannot be applied on the base document.
const crafted = (actor, seq, startOp, ops) => A.encodeChange({ actor, seq, startOp, time: 0, message: null, deps: heads, ops });
const onMissingObject = crafted('cc', 1, maxOp + 1, [{ action: 'set', obj: `99@aa`, key: 'x', value: 1, datatype: 'int', pred: [] }]);
const seqGap = crafted('aa', 5, maxOp + 1, [{ action: 'set', obj: '_root', key: 'x', value: 1, datatype: 'int', pred: [] }]);
const reusedCounters = crafted('aa', 3, maxOp, [{ action: 'set', obj: '_root', key: 'x', value: 1, datatype: 'int', pred: [] }]);
const deleteOfMissingElement = crafted('cc', 1, maxOp + 1, [{ action: 'del', obj: listId, elemId: '77@aa', pred: ['77@aa'] }]);
// The reference cannot keep them either: it refuses some, and with the others it makes a document
// whose save does not load again.
for (const [name, c] of Object.entries({ onMissingObject, seqGap, reusedCounters, deleteOfMissingElement })) {
  let kept = true;
  try { A.load(A.save(A.applyChanges(A.clone(base), [c])[0])); } catch { kept = false; }
  expectEqual(`the reference cannot keep ${name} either`, kept, false);
}

// Our own next change, and another replica that went on with our actor id.
const oursDoc = A.change(A.clone(base, { actor: 'aa' }), { time: 20 }, (d) => { d.ours = 1; });
const ours = A.getChanges(base, oursDoc);
let clashDoc = A.change(A.clone(base, { actor: 'bb' }), { time: 21 }, (d) => { d.fromOther = 1; });
clashDoc = A.change(A.clone(clashDoc, { actor: 'aa' }), { time: 22 }, (d) => { d.clash = 1; });
const ccDoc = A.change(A.clone(base, { actor: 'cc' }), { time: 23 }, (d) => { d.fine = 1; });

let files = 0;
function file(bytes) {
  const p = path.join(tmpdir, `input-${files++}.bin`);
  fs.writeFileSync(p, bytes);
  return p;
}

// Each case: steps before the batch, the failing batch, steps after; and the good changes whose
// result the document must reach.
const cases = [
  { name: 'good then an op on a missing object', before: [],
    batch: ['load_incremental', concat([bb[0], bb[1], onMissingObject])],
    after: [['load_incremental', concat(bb)]], good: bb },
  { name: 'held back; the batch brings a dep, then fails', before: [['load_incremental', concat([bb[2], bb[3]])]],
    batch: ['load_incremental', concat([bb[0], bb[1], seqGap])],
    after: [['load_incremental', concat([bb[1], bb[0]])]], good: bb, missing: [hashOf(bb[1])] },
  { name: 'several good then a delete of a missing element', before: [],
    batch: ['load_incremental', concat([...bb, deleteOfMissingElement])],
    after: [['load_incremental', concat(bb)]], good: bb },
  { name: 'changes applied as a list, the last reusing counters', before: [['load_incremental', concat([bb[3]])]],
    batch: ['apply_changes', concat([bb[0], bb[1], reusedCounters])],
    after: [['apply_changes', concat([bb[0], bb[1], bb[2]])]], good: bb, missing: [hashOf(bb[2])] },
  { name: 'a merged document whose actor clashes with ours', before: [['load_incremental', concat(ours)]],
    batch: ['merge', A.save(clashDoc)],
    after: [['load_incremental', concat(bb)]], good: [...ours, ...bb] },
  { name: 'an incremental load holding a document chunk, then a bad change', before: [],
    batch: ['load_incremental', concat([bb[0], A.save(ccDoc), onMissingObject])],
    after: [['load_incremental', A.save(ccDoc)], ['load_incremental', concat(bb)]],
    good: [...A.getChanges(base, ccDoc), ...bb] },
];

for (const c of cases) {
  const steps = [['load_incremental', concat(baseChanges)], ...c.before, c.batch, ...c.after];
  const report = runDriver(driver, [tmpdir, ...steps.map(([kind, bytes]) => `${kind}:${file(bytes)}`)]);
  const failed = 1 + c.before.length;
  report.forEach((r, i) => expectEqual(`${c.name}: step ${i} ${i === failed ? 'fails' : 'succeeds'}`, r.ok, i !== failed));
  const [was, now] = [report[failed - 1], report[failed]];
  expectEqual(`${c.name}: heads as before`, now.heads, was.heads);
  expectEqual(`${c.name}: missing deps as before`, now.missing, was.missing);
  if (c.missing) expectEqual(`${c.name}: the held-back changes wait`, now.missing, c.missing);
  expectEqual(`${c.name}: history as before`, now.changes, was.changes);
  expectEqual(`${c.name}: saved bytes as before`, fs.readFileSync(now.saved).equals(fs.readFileSync(was.saved)), true);
  // What we saved loads in the reference, after the failure and at the end.
  for (const [when, r] of [['after the failure', now], ['at the end', report.at(-1)]]) {
    let loaded;
    try { loaded = A.load(fs.readFileSync(r.saved)); } catch (e) { expectEqual(`${c.name}: the reference loads our save ${when}`, String(e), ''); continue; }
    expectEqual(`${c.name}: reference sees our heads ${when}`, [...A.getHeads(loaded)].sort(), r.heads);
  }
  const expected = A.applyChanges(A.clone(base), c.good)[0];
  const end = A.load(fs.readFileSync(report.at(-1).saved));
  expectEqual(`${c.name}: the good changes' state at the end`, plain(end), plain(expected));
  expectEqual(`${c.name}: the good changes' heads at the end`, [...A.getHeads(end)].sort(), [...A.getHeads(expected)].sort());
  expectEqual(`${c.name}: nothing missing at the end`, report.at(-1).missing, []);
}

finish('interop batches');
