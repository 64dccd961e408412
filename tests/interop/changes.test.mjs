// Change-level interop: sessions played by the reference load here to the same state, heads,
// conflicts and marks; sessions played here load in the reference the same way, and survive the
// reference's own save and reload with the same hashes (so our change encoding is canonical).
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { referenceSession } from './sessions.mjs';
import { summary, normalise, runDriver, expectEqual, finish, tmpdir, concat, marksInCodePoints } from './common.mjs';

const driver = process.argv[2];
const SEEDS = [1, 2, 3, 4, 5, 6, 7, 8];

// ---- the reference plays, we load ----
for (const seed of SEEDS) {
  const { doc, r } = referenceSession(seed, 60);
  const changes = A.getAllChanges(doc);
  // Shuffled, so that changes arrive before their dependencies and must wait.
  const shuffled = [...changes];
  for (let i = shuffled.length - 1; i > 0; i--) {
    const j = r.pick(i + 1);
    [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
  }
  const file = path.join(tmpdir, `ref-${seed}.bin`);
  fs.writeFileSync(file, concat(shuffled));
  const ours = runDriver(driver, ['load', file]);
  // The reference's in-memory view can show a stale winner for conflicting counters after an
  // increment; a freshly loaded copy shows the value its own history defines.
  const ref = summary(A.load(A.save(doc)));
  expectEqual(`reference session ${seed}: state/heads/hashes/conflicts/marks`, { ...normalise(ours), missing: undefined }, { ...ref, missing: undefined });
  expectEqual(`reference session ${seed}: nothing missing`, ours.missing, []);

  // Leave one early change out: everything after it waits, and it is reported missing.
  const left = changes[1];
  const leftHash = A.decodeChange(left).hash;
  fs.writeFileSync(file, concat(shuffled.filter((c) => c !== left)));
  const partial = runDriver(driver, ['load', file]);
  expectEqual(`reference session ${seed}: missing dependency`, partial.missing, [leftHash]);
}

// ---- we play, the reference loads ----
for (const seed of SEEDS) {
  const file = path.join(tmpdir, `ours-${seed}.bin`);
  const ours = runDriver(driver, ['generate', String(seed), file]);
  const bytes = fs.readFileSync(file);
  const doc = A.load(bytes);
  const ref = summary(doc);
  expectEqual(`our session ${seed}: reference sees the same`, normalise(ours), { ...ref, missing: [] });
  // The reference re-encodes every change from its own document format on reload; the hashes
  // only survive if our change chunks are byte-for-byte what it would have written.
  const reloaded = A.load(A.save(doc));
  expectEqual(`our session ${seed}: heads after the reference's save and load`, [...A.getHeads(reloaded)].sort(), ref.heads);
  expectEqual(`our session ${seed}: marks after reload`, marksInCodePoints(reloaded, 'text'), ref.marks.text);
}

finish('interop changes');
