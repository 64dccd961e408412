// Word-processor actions applied here, read by the reference package: a document written by the
// reference (on top of one made here) goes through several actions, and the result loads in the
// reference with the expected blocks, attributes, marks, metadata and history.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { expectEqual, finish, tmpdir, plain } from './common.mjs';
import { execFileSync } from 'node:child_process';

const driver = process.argv[2];
const run = (...args) => execFileSync(driver, args, { encoding: 'utf8' });
const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const toCp = (text, units) => [...text.slice(0, units)].length;

const md = path.join(tmpdir, 'in.md');
fs.writeFileSync(md, '# Report\n\nalpha beta\n\ngamma delta\n');
const made = path.join(tmpdir, 'made.automerge');
run('new', made, md, 'cpp-writer');

// A reference peer adds a paragraph of its own in the model's block layout.
const start = A.change(A.clone(A.load(fs.readFileSync(made)), { actor: 'bb01' }), { time: 1 }, (d) => {
  d.body.insertAt(d.body.length, { id: 'ref-1', kind: 'paragraph', text: 'from the reference', attrs: {}, deleted: false });
});
const [title, alpha, gamma] = start.body.map((b) => plain(b.id));
const seeded = path.join(tmpdir, 'seeded.automerge');
fs.writeFileSync(seeded, A.save(start));

const actions = [
  { SpliceText: { region: 'Body', block: alpha, at: 10, del: 0, ins: ' and more' } },
  { SetMark: { region: 'Body', spans: [{ block: alpha, start: 0, end: 5 }], name: 'bold', value: { Bool: true }, also_clear: [] } },
  { InsertTable: { after: title, rows: 2, cols: 2 } },
  { SplitBlock: { region: 'Body', block: gamma, at: 5, kind: 'list_item', ordered: true } },
  { RemoveBlocks: { blocks: ['ref-1'] } },
  { SetBlockAttr: { region: 'Body', blocks: [title], key: 'align', value: { Str: 'center' } } },
  { AddComment: { block: alpha, start: 6, end: 10, author: 'Ada', date: '2026-12-12', text: 'check' } },
  { SetPageMargins: { top: 72, right: 72.5, bottom: 72, left: 72 } },
  { SpliceText: { region: 'Body', block: 'no-such-block', at: 0, del: 0, ins: 'x' } },
];
const actionsFile = path.join(tmpdir, 'actions.json');
fs.writeFileSync(actionsFile, JSON.stringify(actions));
const out = path.join(tmpdir, 'out.automerge');
const outcomes = JSON.parse(run('apply', seeded, actionsFile, out, 'vesk-agent'));
expectEqual('outcomes', outcomes, [
  ...Array(8).fill('applied'),
  "action targets are stale or its arguments are outside Folian's safe limits",
]);

const doc = A.load(fs.readFileSync(out));
const live = doc.body.filter((b) => !b.deleted);
expectEqual('live blocks', live.map((b) => [plain(b.kind), b.text]), [
  ['heading', 'Report'],
  ['cell', ''], ['cell', ''], ['cell', ''], ['cell', ''],
  ['paragraph', 'alpha beta and more'],
  ['paragraph', 'gamma'],
  ['list_item', ' delta'],
]);
expectEqual('removed block kept as a tombstone', doc.body.filter((b) => b.deleted).map((b) => plain(b.id)), ['ref-1']);
const cells = live.filter((b) => plain(b.kind) === 'cell').map((b) => plain(b.attrs));
expectEqual('one table id', new Set(cells.map((c) => c.table)).size, 1);
expectEqual('cell places', cells.map((c) => [c.row, c.col]), [[0, 0], [0, 1], [1, 0], [1, 1]]);
expectEqual('title alignment', plain(live[0].attrs).align, 'center');
expectEqual('split block numbering', plain(live[7].attrs).ordered, true);

const alphaIndex = doc.body.findIndex((b) => plain(b.id) === alpha);
const alphaText = doc.body[alphaIndex].text;
const commentIds = Object.keys(doc.comments);
expectEqual('one comment', commentIds.length, 1);
expectEqual('marks on the edited paragraph', A.marks(doc, ['body', alphaIndex, 'text'])
  .map((m) => [m.name, m.value, toCp(alphaText, m.start), toCp(alphaText, m.end)])
  .sort(), [['bold', true, 0, 5], ['comment', commentIds[0], 6, 10]]);
expectEqual('margins', ['top', 'right', 'bottom', 'left'].map((k) => plain(doc.meta[`page_margin_${k}`])), ['72', '72.5', '72', '72']);

// One change per applied action, by the agent's actor, on top of the history it was given.
const history = A.getHistory(doc).map((h) => h.change);
const before = A.getHistory(start).length;
expectEqual('change count', history.length, before + 8);
expectEqual('agent changes', history.slice(before).map((c) => [c.actor, c.time]), Array(8).fill([hex('vesk-agent'), 1700000000000]));

finish('word-processor application interop');
