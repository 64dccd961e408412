// The rich-text model against the reference package: a document made by `vesk-doc new --markdown`
// loads there with its blocks and marks; a block inserted and marks set there by a second actor
// come back through a merge and show in `vesk-doc show`.
import * as A from '@automerge/automerge';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { expectEqual, finish, tmpdir, plain } from './common.mjs';

const tool = process.argv[2];
const run = (...args) => spawnSync(tool, args, { encoding: 'utf8' });
const json = (...args) => {
  const r = run(...args);
  if (r.status !== 0) throw new Error(`vesk-doc ${args.join(' ')} failed: ${r.stderr}`);
  return JSON.parse(r.stdout);
};
const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
// UTF-16 offsets of the reference's API to code points and back.
const toCp = (text, units) => [...text.slice(0, units)].length;
const toUnits = (text, cp) => [...text].slice(0, cp).join('').length;

const md = path.join(tmpdir, 'in.md');
fs.writeFileSync(md, '# Title\n\nhé 😀 *wörld* and [link](https://example.org)\n\n- one\n- two\n');
const made = path.join(tmpdir, 'made.automerge');
expectEqual('new exit status', run('new', '--markdown', md, '-o', made, '--actor', 'cpp-writer').status, 0);

// The reference loads it: schema, blocks, attrs, marks (converted to code points).
const doc = A.load(fs.readFileSync(made));
expectEqual('schema', plain(doc.vorel), { schema: 'vorel', version: 1 });
expectEqual('body kinds and texts', doc.body.map((b) => [plain(b.kind), b.text, plain(b.attrs), b.deleted]), [
  ['heading', 'Title', { level: 1 }, false],
  ['paragraph', 'hé 😀 wörld and link', {}, false],
  ['list_item', 'one', { level: 0, ordered: false }, false],
  ['list_item', 'two', { level: 0, ordered: false }, false],
]);
const para = doc.body[1].text;
expectEqual('marks in the reference', A.marks(doc, ['body', 1, 'text']).map((m) => ({
  name: m.name, value: m.value, start: toCp(para, m.start), end: toCp(para, m.end),
})), [
  { name: 'italic', value: true, start: 5, end: 10 },
  { name: 'link', value: 'https://example.org', start: 15, end: 19 },
]);

// The genesis change: fixed actor, time 0, no deps, and the reference computes the same hash.
const ours = json('changes', made);
const ref = A.getAllChanges(doc).map((c) => A.decodeChange(c));
expectEqual('change hashes', ours.map((c) => c.hash), ref.map((c) => c.hash));
expectEqual('genesis', { actor: ref[0].actor, time: ref[0].time, deps: ref[0].deps },
            { actor: hex('vorel-schema-genesis'), time: 0, deps: [] });
expectEqual('body change actor', ref[1].actor, hex('cpp-writer'));

// A second writer in the reference: a block after the heading, bold over the heading, and a mark
// over "wörld" after the emoji (UTF-16 offsets differ from code points there).
const edited = A.change(A.clone(doc, { actor: 'bb01' }), { time: 1700000000000 }, (d) => {
  d.body.insertAt(1, { id: 'ref-block-1', kind: 'paragraph', text: 'from the reference', attrs: { align: 'center' }, deleted: false });
  A.mark(d, ['body', 0, 'text'], { start: 0, end: 5, expand: 'after' }, 'bold', true);
  A.mark(d, ['body', 2, 'text'], { start: toUnits(para, 5), end: toUnits(para, 10), expand: 'none' }, 'author', 'bob');
});
// vesk-doc merge takes whole files, so the second writer's replica is saved whole.
const theirs = path.join(tmpdir, 'theirs.automerge');
fs.writeFileSync(theirs, A.save(edited));
const merged = path.join(tmpdir, 'merged.automerge');
{
  const r = run('merge', made, theirs, '-o', merged);
  expectEqual('merge exit status', [r.status, r.stderr], [0, ''] );
}

const shown = json('show', merged);
expectEqual('show: body after the merge', shown.body.map((b) => ({ kind: b.kind, text: b.text, attrs: b.attrs, marks: b.marks })), [
  { kind: 'heading', text: 'Title', attrs: { level: 1 }, marks: [{ start: 0, end: 5, name: 'bold', value: true }] },
  { kind: 'paragraph', text: 'from the reference', attrs: { align: 'center' }, marks: [] },
  { kind: 'paragraph', text: 'hé 😀 wörld and link', attrs: {}, marks: [
    { start: 5, end: 10, name: 'author', value: 'bob' },
    { start: 5, end: 10, name: 'italic', value: true },
    { start: 15, end: 19, name: 'link', value: 'https://example.org' },
  ] },
  { kind: 'list_item', text: 'one', attrs: { level: 0, ordered: false }, marks: [] },
  { kind: 'list_item', text: 'two', attrs: { level: 0, ordered: false }, marks: [] },
]);
expectEqual('show: the reference block keeps its id', shown.body[1].id, 'ref-block-1');
expectEqual('show: other regions empty', [shown.header, shown.footer], [[], []]);
// And the reference reads the merged file as the state it made itself.
expectEqual('reference loads the merge', plain(A.load(fs.readFileSync(merged))), plain(edited));

// `new` without Markdown: one empty paragraph. `show` of a document without the schema fails.
const blank = path.join(tmpdir, 'blank.automerge');
expectEqual('new blank exit status', run('new', '-o', blank).status, 0);
expectEqual('blank body', json('show', blank).body.map((b) => [b.kind, b.text]), [['paragraph', '']]);
const plainDoc = path.join(tmpdir, 'plain.automerge');
fs.writeFileSync(plainDoc, A.save(A.change(A.init(), (d) => { d.x = 1; })));
const refused = run('show', plainDoc);
expectEqual('show refuses a non-rich-text document', [refused.status, refused.stderr.includes('the document has no vorel schema')], [1, true]);

finish('vorel interop');
