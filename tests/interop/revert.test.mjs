// A selective revert, judged by the reference package. Each case is a history written with the
// reference: a base writer, an "agent" whose changes are to be reverted, and other writers
// editing before and after it (their edits find their places by content, and none types just
// before where the agent deleted, since what comes back lands after what is present there). It is
// played twice:
// whole, and without the agent's changes. The driver reverts the agent's changes in the whole
// one; the reference loads the result, which must read as the play without the agent (but for an
// object the revert reports as kept, which must read as before). The driver then reverts its
// revert, and the reference must read the whole play again. A set the document cannot revert
// (a change it lacks, none at all, one held back for its dependencies) is refused and writes
// nothing.
import * as A from '@automerge/automerge';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { expectEqual, finish, marksInCodePoints, plain, runDriver, tmpdir } from './common.mjs';

const driver = process.argv[2];
const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const BASE = hex('base'), AGENT = hex('agent'), OTHER = hex('other'), UNDOER = hex('undoer');

// Positions below are in code points; the reference's API counts UTF-16 units (the texts here
// are ASCII, where both agree).
const at = (text, what) => {
  const i = text.indexOf(what);
  if (i < 0) throw new Error(`no "${what}" in "${text}"`);
  return i;
};

function baseDocument(d) {
  d.title = 'Notes';
  d.clicks = new A.Counter(10);
  d.text = 'hello brave new world';
  A.mark(d, ['text'], { start: 0, end: 5, expand: 'after' }, 'bold', true);
  d.list = [0, 10, 20, 30, 40, 50];
}

// Plays `steps` ([who, edit]); the agent's only when `withAgent`. Returns the document and the
// hashes of the agent's changes.
function play(steps, withAgent) {
  let doc = A.init({ actor: BASE });
  const agent = [];
  for (const [who, edit] of steps) {
    if (who === AGENT && !withAgent) continue;
    doc = A.change(A.clone(doc, { actor: who }), { time: 1 }, edit);
    if (who === AGENT) agent.push(A.getHeads(doc)[0]);
  }
  return { doc, agent };
}

const view = (doc) => ({ state: plain(doc), marks: doc.text === undefined ? null : marksInCodePoints(doc, 'text') });

function revert(doc, hashes, name) {
  const input = path.join(tmpdir, `${name}.in`);
  const output = path.join(tmpdir, `${name}.out`);
  fs.writeFileSync(input, A.save(doc));
  const report = runDriver(driver, ['revert', input, UNDOER, output, ...hashes]);
  return { report, doc: A.load(fs.readFileSync(output)) };
}

const cases = {
  'map keys: set over a value, created, deleted': [
    [BASE, baseDocument],
    [OTHER, (d) => { d.owner = 'ann'; }],
    [AGENT, (d) => { d.title = 'Agent notes'; d.fresh = 1; delete d.owner; d.later = 5; }],
    [OTHER, (d) => { d.later = 6; }],
    [AGENT, (d) => { d.title = 'Agent notes 2'; }],
  ],
  'list elements inserted, deleted and set': [
    [BASE, baseDocument],
    [AGENT, (d) => {
      d.list.insertAt(d.list.indexOf(20) + 1, 25);
      d.list.deleteAt(d.list.indexOf(30));
      d.list.deleteAt(d.list.indexOf(40));
      d.list[d.list.indexOf(0)] = -1;
    }],
    [OTHER, (d) => { d.list.insertAt(d.list.indexOf(50) + 1, 55); d.list.insertAt(0, -5); }],
    [AGENT, (d) => { d.list.push(99); d.list.deleteAt(d.list.indexOf(10)); }],
  ],
  'text typed and deleted, others typing inside and beside it': [
    [BASE, baseDocument],
    [OTHER, (d) => { A.splice(d, ['text'], at(d.text, 'world'), 0, 'big '); }],
    [AGENT, (d) => {
      A.splice(d, ['text'], at(d.text, 'brave '), 6, '');
      A.splice(d, ['text'], at(d.text, 'new'), 3, 'old');
      A.splice(d, ['text'], d.text.length, 0, '!!');
    }],
    [OTHER, (d) => {
      A.splice(d, ['text'], at(d.text, 'world'), 0, 'wide ');
      A.splice(d, ['text'], 0, 0, '> ');
      A.splice(d, ['text'], at(d.text, 'hello') + 2, 1, 'L');
    }],
  ],
  'marks added over and removed from others\' marks': [
    [BASE, baseDocument],
    [OTHER, (d) => { const s = at(d.text, 'new'); A.mark(d, ['text'], { start: s, end: s + 3, expand: 'none' }, 'colour', 'red'); }],
    [AGENT, (d) => {
      A.mark(d, ['text'], { start: 2, end: at(d.text, 'world'), expand: 'both' }, 'colour', 'blue');
      A.unmark(d, ['text'], { start: 1, end: 3, expand: 'none' }, 'bold');
      A.mark(d, ['text'], { start: at(d.text, 'world'), end: d.text.length, expand: 'after' }, 'italic', true);
    }],
    [OTHER, (d) => {
      A.mark(d, ['text'], { start: 0, end: 2, expand: 'none' }, 'italic', true);
      A.splice(d, ['text'], at(d.text, 'world') + 2, 0, '-');
      A.splice(d, ['text'], d.text.length, 0, '?');
    }],
  ],
  'counters incremented, others incrementing before and after': [
    [BASE, baseDocument],
    [OTHER, (d) => { d.clicks.increment(3); }],
    [AGENT, (d) => { d.clicks.increment(7); d.mine = new A.Counter(1); d.mine.increment(4); d.list.insertAt(0, new A.Counter(2)); }],
    [OTHER, (d) => { d.clicks.increment(-1); }],
    // A counter the agent added to and then deleted comes back without what it added.
    [AGENT, (d) => { d.clicks.increment(100); delete d.clicks; }],
  ],
  'nested objects created, others\' objects replaced and deleted': [
    [BASE, baseDocument],
    [OTHER, (d) => {
      d.info = { kind: 'memo', tags: ['a'], body: 'memo body' };
      A.mark(d, ['info', 'body'], { start: 0, end: 4, expand: 'none' }, 'em', true);
      A.mark(d, ['info', 'body'], { start: 2, end: 6, expand: 'both' }, 'em', 'x');
      A.mark(d, ['info', 'body'], { start: 0, end: 1, expand: 'none' }, 'em', true);
    }],
    // The text that comes back has the others' marks, not the agent's.
    [AGENT, (d) => { A.mark(d, ['info', 'body'], { start: 3, end: 8, expand: 'none' }, 'em', 'agent'); }],
    [AGENT, (d) => {
      d.table = { rows: [{ cell: 'x', note: 'agent' }] };
      d.info = 'flattened';
      d.list.insertAt(1, [7]);
      d.list.deleteAt(0);
    }],
    [OTHER, (d) => { d.after = true; }],
  ],
};

for (const [name, steps] of Object.entries(cases)) {
  const whole = play(steps, true);
  const without = play(steps, false);
  const slug = name.replace(/[^a-z]+/g, '-');
  const undone = revert(whole.doc, whole.agent, slug);
  expectEqual(`${name}: kept`, undone.report.kept, []);
  expectEqual(`${name}: reverted`, view(undone.doc), view(without.doc));
  // The marks of a text nested in an object that came back.
  if (without.doc.info && typeof without.doc.info === 'object')
    expectEqual(`${name}: nested marks`, A.marks(undone.doc, ['info', 'body']).map((m) => [m.name, m.value, m.start, m.end]),
      A.marks(without.doc, ['info', 'body']).map((m) => [m.name, m.value, m.start, m.end]));
  const redone = revert(undone.doc, [undone.report.change], `${slug}-redo`);
  expectEqual(`${name}: redone`, view(redone.doc), view(whole.doc));
}

// The agent and another writer editing at once, from the same document, then merged: the other's
// concurrent edits (a value of the same key, text typed at the same place, an element set by
// both) are all that remains of that place once the agent's are reverted.
{
  const base = A.change(A.init({ actor: BASE }), { time: 1 }, baseDocument);
  const agentEdit = (d) => {
    d.title = 'Agent title';
    A.splice(d, ['text'], at(d.text, 'new'), 0, 'shiny ');
    d.list[2] = 200;
    d.list.insertAt(0, 'first');
    A.mark(d, ['text'], { start: 0, end: 11, expand: 'none' }, 'bold', 'agent');
  };
  const otherEdit = (d) => {
    d.title = 'Other title';
    A.splice(d, ['text'], at(d.text, 'new'), 0, 'old ');
    d.list[2] = 21;
    d.list.insertAt(0, 'zeroth');
    A.mark(d, ['text'], { start: 6, end: 11, expand: 'none' }, 'bold', 'other');
  };
  const agent = A.change(A.clone(base, { actor: AGENT }), { time: 1 }, agentEdit);
  const other = A.change(A.clone(base, { actor: OTHER }), { time: 1 }, otherEdit);
  const whole = A.merge(A.clone(agent), other);
  const without = A.merge(A.clone(base), other);
  const undone = revert(whole, [A.getHeads(agent)[0]], 'concurrent');
  expectEqual('concurrent: reverted', view(undone.doc), view(without));
  const redone = revert(undone.doc, [undone.report.change], 'concurrent-redo');
  // What comes back is written anew, so it wins a conflict the agent's value had lost (the
  // other's actor sorts after the agent's): the title holds the same two values, the other winner.
  const values = (doc) => Object.values(A.getConflicts(doc, 'title')).sort();
  expectEqual('concurrent: redone, the conflict', values(redone.doc), values(whole));
  const withoutTitle = (v) => ({ ...v, state: { ...v.state, title: undefined } });
  expectEqual('concurrent: redone', withoutTitle(view(redone.doc)), withoutTitle(view(whole)));
}

// Someone wrote inside a table the agent made: it stays as it is and is reported; the agent's
// other edits are still taken back.
{
  const steps = [
    [BASE, baseDocument],
    [AGENT, (d) => { d.table = { rows: [{ cell: 'x' }], caption: 'cap' }; d.title = 'Agent'; }],
    [OTHER, (d) => { d.table.rows[0].typed = 1; }],
  ];
  const whole = play(steps, true);
  // Without the agent, the other writer's edit inside its table has no place to go.
  const without = play(steps.slice(0, 1), false);
  const undone = revert(whole.doc, whole.agent, 'kept');
  const tableId = A.getObjectId(whole.doc, 'table');
  expectEqual('kept: the objects reported', undone.report.kept.map((k) => [k.object, k.type, k.parent]), [
    [tableId, 'map', '_root'],
    [A.getObjectId(whole.doc.table, 'rows'), 'list', tableId],
    [A.getObjectId(whole.doc.table.rows[0]), 'map', A.getObjectId(whole.doc.table, 'rows')],
  ]);
  expectEqual('kept: the rest reverted', view(undone.doc), view(A.change(A.clone(without.doc), (d) => {
    d.table = plain(whole.doc.table);
  })));
}

// Refusals: the driver exits 1 with the reason and writes nothing.
{
  const whole = play(cases['map keys: set over a value, created, deleted'], true);
  // The agent's second change alone: its dependencies are not there, so it is held back.
  const waiting = A.getAllChanges(whole.doc).find((c) => A.decodeChange(c).hash === whole.agent[1]);
  const refusals = [
    ['no changes', A.save(whole.doc), [], /no changes/],
    ['a change the document lacks', A.save(whole.doc), ['ab'.repeat(32)], /does not hold change/],
    ['a known change beside one the document lacks', A.save(whole.doc), [whole.agent[0], 'ab'.repeat(32)], /does not hold change/],
    ['a change held back for its dependencies', waiting, [whole.agent[1]], /held back/],
  ];
  for (const [what, bytes, hashes, says] of refusals) {
    const input = path.join(tmpdir, 'refused.in');
    const output = path.join(tmpdir, 'refused.out');
    fs.writeFileSync(input, bytes);
    let status = 0, stderr = '';
    try {
      execFileSync(driver, ['revert', input, UNDOER, output, ...hashes], { stdio: 'pipe' });
    } catch (e) {
      status = e.status;
      stderr = String(e.stderr);
    }
    expectEqual(`refused, ${what}: exit status`, status, 1);
    expectEqual(`refused, ${what}: the reason`, says.test(stderr), true);
    expectEqual(`refused, ${what}: nothing written`, fs.existsSync(output), false);
  }
}

finish('revert interop');
