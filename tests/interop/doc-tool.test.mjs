// vesk-doc against files written by the reference: info, dump, changes, marks, merge, save, and
// errors that name the file.
import * as A from '@automerge/automerge';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { expectEqual, finish, tmpdir, marksInCodePoints, concat, plain } from './common.mjs';

const tool = process.argv[2];
const run = (...args) => spawnSync(tool, args, { encoding: 'utf8' });
const json = (...args) => {
  const r = run(...args);
  if (r.status !== 0) throw new Error(`vesk-doc ${args.join(' ')} failed: ${r.stderr}`);
  return JSON.parse(r.stdout);
};
const file = (name, bytes) => {
  const p = path.join(tmpdir, name);
  fs.writeFileSync(p, bytes);
  return p;
};

let a = A.change(A.init({ actor: '0a0b' }), { message: 'first', time: 1700000000123 }, (d) => {
  d.when = new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678));
  d.blob = new Uint8Array([1, 2, 255]);
  d.count = new A.Counter(2);
  d.items = [{ title: 'x😀y' }, 3.5, null, true, -4];
  d.u = new A.Uint(7);
  d.items[0].body = 'héllo wörld';
});
a = A.change(a, { time: 1700000001000 }, (d) => {
  A.mark(d, ['items', 0, 'body'], { start: 1, end: 4, expand: 'after' }, 'bold', true);
  d.count.increment(5);
});
let b = A.change(A.clone(a, { actor: '0c0d' }), { time: 1700000002000 }, (d) => {
  A.splice(d, ['items', 0, 'body'], 0, 0, '𝄞');
  d.fromB = 'b';
});
a = A.change(a, { time: 1700000003000 }, (d) => { d.fromA = new A.ImmutableString('a'); });

const fa = file('a.automerge', A.save(a));
const fb = file('b.changes', concat(A.getAllChanges(b)));  // a concatenation of change chunks

expectEqual('info', json('info', fa), {
  heads: [...A.getHeads(a)].sort(),
  actors: ['0a0b'],
  changes: A.getAllChanges(a).length,
  ops: A.getAllChanges(a).reduce((n, c) => n + A.decodeChange(c).ops.length, 0),
});
expectEqual('dump', json('dump', fa), {
  when: '2024-01-02T03:04:05.678Z',
  blob: [1, 2, 255],
  count: 7,
  items: [{ title: 'x😀y', body: 'héllo wörld' }, 3.5, null, true, -4],
  u: 7,
  fromA: 'a',
});
expectEqual('changes', json('changes', fa), A.getAllChanges(a).map((c) => {
  const d = A.decodeChange(c);
  return { hash: d.hash, actor: d.actor, seq: d.seq, start_op: d.startOp, time: d.time, message: d.message, deps: d.deps };
}));
const body = A.load(fs.readFileSync(fb)).items[0];
expectEqual('marks in code points', json('marks', fb, 'items', '0', 'body'), marksInCodePoints(body, 'body'));

const merged = path.join(tmpdir, 'merged.automerge');
expectEqual('merge exit status', run('merge', fa, fb, '-o', merged).status, 0);
const m = A.load(fs.readFileSync(merged));
const expected = A.merge(A.clone(a), b);
expectEqual('merge: the reference loads the merged state', plain(m), plain(expected));
expectEqual('merge: heads', [...A.getHeads(m)].sort(), [...A.getHeads(expected)].sort());

const resaved = path.join(tmpdir, 'resaved.automerge');
expectEqual('save exit status', run('save', fb, '-o', resaved).status, 0);
expectEqual('save: same heads', [...A.getHeads(A.load(fs.readFileSync(resaved)))].sort(), [...A.getHeads(b)].sort());

// Errors name the file and what was wrong, and exit 1.
const garbage = file('garbage.bin', Buffer.from('not a document'));
const truncated = file('truncated.automerge', fs.readFileSync(fa).subarray(0, 40));
const missingDeps = file('missing.changes', concat(A.getAllChanges(b).slice(1)));
for (const [args, needle] of [
  [['dump', garbage], 'garbage.bin'],
  [['info', truncated], 'truncated.automerge'],
  [['info', missingDeps], 'missing.changes'],
  [['marks', fa, 'items', 'x'], 'index'],
  [['dump', path.join(tmpdir, 'absent')], 'absent'],
  [['merge', fa, garbage, '-o', merged], 'garbage.bin'],
]) {
  const r = run(...args);
  expectEqual(`error exit status for ${args[0]} ${path.basename(args[1])}`, r.status, 1);
  expectEqual(`error names the problem for ${args.join(' ')}`, r.stderr.includes(needle), true);
}

finish('vesk-doc');
