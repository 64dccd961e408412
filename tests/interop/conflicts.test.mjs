// Many concurrent values of one key: changes of several actors, each setting the key many times
// without predecessors (their counters overlapping), then changes that overwrite or delete some of
// them by id. Loaded here in several arrival orders, the conflicts (every value, in op id order,
// the winner last) and the state are what the reference shows.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { rng, summary, normalise, runDriver, expectEqual, finish, tmpdir, concat } from './common.mjs';

const driver = process.argv[2];
const r = rng(7);

// Actors of different lengths, so that the byte order of actors decides between equal counters.
const actors = ['01', 'ab', 'abcd', 'ff00', '7f', 'abab'];
const PER_ACTOR = 60;
const concurrent = actors.map((actor, a) => A.encodeChange({
  actor, seq: 1, startOp: 1 + 7 * a, time: 0, message: null, deps: [],
  ops: Array.from({ length: PER_ACTOR }, (_, i) => ({ action: 'set', obj: '_root', key: 'k', value: `${actor}-${i}`, pred: [] })),
}));
const concurrentHashes = concurrent.map((c) => A.decodeChange(c).hash);
const ids = actors.flatMap((actor, a) => Array.from({ length: PER_ACTOR }, (_, i) => `${1 + 7 * a + i}@${actor}`));

// One value overwrites a random hundred of them; a delete removes another fifty.
const picked = [...ids].sort(() => r.next() - 0.5);
const overwritten = picked.slice(0, 100);
const deleted = picked.slice(100, 150);
const maxOp = 7 * actors.length + PER_ACTOR;
const overwrite = A.encodeChange({
  actor: 'ee', seq: 1, startOp: maxOp + 1, time: 0, message: null, deps: [...concurrentHashes].sort(),
  ops: [
    { action: 'set', obj: '_root', key: 'k', value: 'over a hundred', pred: overwritten },
    { action: 'del', obj: '_root', key: 'k', pred: deleted },
    { action: 'set', obj: '_root', key: 'other', value: 1, datatype: 'int', pred: [] },
  ],
});

const all = [...concurrent, overwrite];
const [reference] = A.applyChanges(A.init(), all);
const ref = summary(reference);
expectEqual('the reference shows every value left', ref.conflicts.k.length, ids.length - 150 + 1);

for (let round = 0; round < 4; round++) {
  const order = round === 0 ? all : [...all].sort(() => r.next() - 0.5);
  const file = path.join(tmpdir, `conflicts-${round}.bin`);
  fs.writeFileSync(file, concat(order));
  const ours = runDriver(driver, ['load', file]);
  expectEqual(`arrival order ${round}: conflicts in op id order, the winner last`, ours.conflicts, ref.conflicts);
  expectEqual(`arrival order ${round}: state, heads and history`, { ...normalise(ours), missing: undefined }, { ...ref, missing: undefined });
}

finish('interop conflicts');
