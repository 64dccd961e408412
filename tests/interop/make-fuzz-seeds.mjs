// Writes the seed corpora of the Automerge fuzz targets from documents the reference package makes.
// Run by hand after changing what the seeds should hold, then commit the result:
//   node make-fuzz-seeds.mjs ../automerge/fuzz-corpus
//
// Three folders, one per way the targets take their input:
//   change/    the contents of change chunks (no chunk header): the change and compressed-change
//              targets wrap them in a checksummed header themselves; a change with deps also
//              comes without them;
//   document/  the contents of document chunks, for the document target;
//   whole/     whole files as they are exchanged (saves, runs of changes, a compressed change, a save
//              followed by changes), for the target that reads raw bytes.
// Every seed is deterministic: fixed actors, fixed times, a seeded session.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { chunk, uleb } from './chunk-writer.mjs';
import { referenceSession } from './sessions.mjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node make-fuzz-seeds.mjs <corpus folder>');
  process.exit(2);
}
const folders = { change: path.join(out, 'change'), document: path.join(out, 'document'), whole: path.join(out, 'whole') };
for (const dir of Object.values(folders)) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
}

// The chunks of a byte string: type and contents, inflated for compressed change chunks.
function chunks(bytes) {
  const buf = Buffer.from(bytes);
  const found = [];
  let at = 0;
  while (at < buf.length) {
    let length = 0, shift = 0, p = at + 9;
    for (;;) {
      const b = buf[p++];
      length += (b & 0x7f) * 2 ** shift;
      shift += 7;
      if (!(b & 0x80)) break;
    }
    const type = buf[at + 8];
    const body = buf.subarray(p, p + length);
    found.push({ type, contents: type === 2 ? zlib.inflateRawSync(body) : body });
    at = p + length;
  }
  return found;
}

let written = 0;
function write(folder, name, bytes) {
  fs.writeFileSync(path.join(folders[folder], name), Buffer.from(bytes));
  written++;
}

// Files both as they are and as the chunk contents the wrapping targets take.
function seed(name, doc, { changes = true } = {}) {
  const saved = A.save(doc);
  write('whole', `${name}.save`, saved);
  for (const c of chunks(saved)) if (c.type === 0) write('document', name, c.contents);
  if (!changes) return;
  const all = A.getAllChanges(doc);
  write('whole', `${name}.changes`, Buffer.concat(all.map((c) => Buffer.from(c))));
  all.forEach((c, i) => {
    for (const k of chunks(c)) {
      write('change', `${name}.${i + 1}`, k.contents);
      // Alone, a change whose deps are missing waits; the same change without deps is applied,
      // which takes the fuzzer past decoding into applying operations to a document.
      if (k.contents[0] !== 0) write('change', `${name}.${i + 1}.no-deps`, [0, ...k.contents.subarray(1 + 32 * k.contents[0])]);
    }
  });
}

const at = (actor, time) => ({ actor, time });
const edit = (doc, time, f, message) => A.change(doc, message ? { time, message } : { time }, f);

// Scalars of every type in a map, nested maps, deletion of a key.
let maps = A.init(at('aa01'));
maps = edit(maps, 1000, (d) => {
  d.null = null; d.yes = true; d.int = -42; d.uint = new A.Uint(7); d.f64 = 0.5; d.str = 'héllo';
  d.bytes = new Uint8Array([0, 1, 255]); d.when = new Date(1700000000000); d.nested = { deeper: { x: 1 } };
}, 'all scalar types');
maps = edit(maps, 2000, (d) => { delete d.int; d.nested.deeper.x = 2; d.imm = new A.ImmutableString('fixed'); });
seed('maps', maps);

// Text: inserts, a long delete in one splice, astral and combining characters.
let text = A.init(at('bb02'));
text = edit(text, 1000, (d) => { d.text = 'hello world, a text of some length'; });
text = edit(text, 2000, (d) => { A.splice(d, ['text'], 5, 20, '😀e\u0301中'); });
text = edit(text, 3000, (d) => { A.splice(d, ['text'], 0, 3); A.splice(d, ['text'], 2, 0, 'x'); });
seed('text', text);

// Lists: inserts, deletes, overwrites, nested lists and maps in lists.
let lists = A.init(at('cc03'));
lists = edit(lists, 1000, (d) => { d.list = [1, 'two', [3, 4], { five: 5 }]; });
lists = edit(lists, 2000, (d) => { d.list.deleteAt(1); d.list.insertAt(0, 'zero'); d.list[2][0] = 33; });
lists = edit(lists, 3000, (d) => { d.list.splice(1, 2); });
seed('lists', lists);

// Counters: a counter in a map and in a list, incremented up and down.
let counters = A.init(at('dd04'));
counters = edit(counters, 1000, (d) => { d.c = new A.Counter(10); d.l = [new A.Counter(0)]; });
counters = edit(counters, 2000, (d) => { d.c.increment(5); d.c.increment(-20); d.l[0].increment(3); });
seed('counters', counters);

// Marks with every expand mode, an unmark, a mark over astral characters.
let marks = A.init(at('ee05'));
marks = edit(marks, 1000, (d) => { d.text = 'bold 😀 and linked text'; });
marks = edit(marks, 2000, (d) => {
  A.mark(d, ['text'], { start: 0, end: 4, expand: 'both' }, 'bold', true);
  A.mark(d, ['text'], { start: 5, end: 7, expand: 'none' }, 'em', true);
  A.mark(d, ['text'], { start: 12, end: 18, expand: 'after' }, 'link', 'https://example.org');
  A.mark(d, ['text'], { start: 1, end: 3, expand: 'before' }, 'size', 12);
});
marks = edit(marks, 3000, (d) => { A.unmark(d, ['text'], { start: 2, end: 3, expand: 'both' }, 'bold'); });
seed('marks', marks);

// Conflicts: three actors write the same key and list element concurrently, then merge.
const base = edit(A.init(at('0a')), 1000, (d) => { d.key = 'base'; d.list = ['x']; });
const writers = ['0b', '0c', '0d'].map((actor, i) =>
  edit(A.clone(base, { actor }), 2000 + i, (d) => { d.key = `from ${actor}`; d.list[0] = i; d.other = new A.Counter(i); }));
let conflicts = base;
for (const w of writers) conflicts = A.merge(conflicts, w);
conflicts = edit(conflicts, 5000, (d) => { d.resolved = true; }, 'after the merge');
seed('conflicts', conflicts);

// Several actors over a longer seeded session, and an empty change.
seed('session', referenceSession(7, 30).doc);
seed('empty-change', A.emptyChange(A.init(at('ff06')), { time: 1, message: 'nothing' }));

// A document whose columns are compressed when saved (they exceed the size saving compresses at).
let big = A.init(at('beef'));
big = edit(big, 1, (d) => { d.text = 'lorem ipsum dolor '.repeat(40); d.list = Array.from({ length: 100 }, (_, i) => i * i); });
seed('compressed-columns', big, { changes: false });

// A compressed change chunk: the reference never sends one, but it loads them; so does a save
// followed by further changes in one file.
const plain = chunks(A.getAllChanges(big)[0])[0].contents;
const compressed = chunk(2, [...zlib.deflateRawSync(plain)], [1, ...uleb(plain.length), ...plain]);
if (A.getHeads(A.load(compressed)).length !== 1) throw new Error('the reference refuses the compressed change');
write('whole', 'compressed-change', compressed);
const later = edit(A.clone(text, { actor: 'bb03' }), 4000, (d) => { A.splice(d, ['text'], 0, 0, 'more '); });
write('whole', 'save-then-changes', Buffer.concat([Buffer.from(A.save(text)), Buffer.from(A.saveSince(later, A.getHeads(text)))]));

console.log(`wrote ${written} seeds under ${out}`);
