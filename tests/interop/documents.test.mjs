// Whole-document interop: documents saved by the reference load here with the same state, heads,
// history, conflicts and marks, and our save of them is the reference's byte for byte once the
// compressed columns are inflated (the two DEFLATE implementations pick different encodings of
// the same bytes); documents we save load in the reference the same way.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { referenceSession } from './sessions.mjs';
import { summary, normalise, runDriver, expectEqual, finish, tmpdir, inflatedDocument } from './common.mjs';

const driver = process.argv[2];
const SEEDS = [11, 12, 13, 14, 15, 16];

for (const seed of SEEDS) {
  const { doc } = referenceSession(seed, 80);
  const saved = A.save(doc);
  const fresh = A.load(saved);
  const ref = summary(fresh);
  const inFile = path.join(tmpdir, `ref-${seed}.automerge`);
  const outFile = path.join(tmpdir, `ref-${seed}.resaved`);
  fs.writeFileSync(inFile, saved);
  const ours = runDriver(driver, ['resave', inFile, outFile]);
  expectEqual(`reference document ${seed}: loads here the same`, normalise(ours), { ...ref, missing: [] });
  const resaved = fs.readFileSync(outFile);
  expectEqual(`reference document ${seed}: our save has the reference's columns`, inflatedDocument(resaved), inflatedDocument(saved));
  const back = A.load(resaved);
  expectEqual(`reference document ${seed}: our save loads in the reference`, summary(back), ref);
  expectEqual(`reference document ${seed}: history`, A.getHistory(back).map((h) => [h.change.hash, h.change.seq, h.change.startOp, h.change.time, h.change.message, h.change.deps]),
    A.getHistory(fresh).map((h) => [h.change.hash, h.change.seq, h.change.startOp, h.change.time, h.change.message, h.change.deps]));

  // A document followed by more change chunks (a save plus incremental saves) loads too.
  const more = A.change(A.clone(fresh, { actor: 'ee' }), { time: 5 }, (d) => { d.extra = 'more'; d.k0 = 42; });
  const tail = Buffer.concat(A.getChanges(fresh, more).map((c) => Buffer.from(c)));
  fs.writeFileSync(inFile, Buffer.concat([Buffer.from(saved), tail]));
  const withTail = runDriver(driver, ['resave', inFile, outFile]);
  expectEqual(`reference document ${seed} + changes: loads here the same`, normalise(withTail), { ...summary(A.load(A.save(more))), missing: [] });
}

for (const seed of SEEDS) {
  const changesFile = path.join(tmpdir, `ours-${seed}.changes`);
  const docFile = path.join(tmpdir, `ours-${seed}.automerge`);
  runDriver(driver, ['generate', String(seed), changesFile]);
  const ours = runDriver(driver, ['resave', changesFile, docFile]);
  const ourSave = fs.readFileSync(docFile);
  const loaded = A.load(ourSave);
  expectEqual(`our document ${seed}: loads in the reference the same`, { ...summary(loaded), missing: [] }, normalise(ours));
  expectEqual(`our document ${seed}: history`, A.getHistory(loaded).map((h) => h.change.hash).sort(), [...ours.hashes].sort());
}

finish('interop documents');
