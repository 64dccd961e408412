// Marks as our library lists them (the interop driver's summary, which `vesk-doc marks` prints
// the same way), against the reference's marks() over a table of layouts: the same spans, values
// and positions (in code points), in the same order (by name, compared as UTF-8 bytes, then by
// position), whatever order the marks were set in, however they overlap, split, expand or
// conflict between writers.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { expectEqual, finish, tmpdir, marksInCodePoints, rng, runDriver } from './common.mjs';

const driver = process.argv[2];
const ourMarks = (file) => runDriver(driver, ['loaddoc', file]).marks.text;

const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
// Positions below are in code points; the reference's API counts UTF-16 units.
const u16 = (text, cp) => [...text].slice(0, cp).join('').length;

function start(text, actor = 'alice') {
  return A.change(A.init({ actor: hex(actor) }), { time: 1 }, (d) => { d.text = text; });
}
function mark(d, s, e, name, value, expand = 'none') {
  A.mark(d, ['text'], { start: u16(d.text, s), end: u16(d.text, e), expand }, name, value);
}
function unmark(d, s, e, name, expand = 'none') {
  A.unmark(d, ['text'], { start: u16(d.text, s), end: u16(d.text, e), expand }, name);
}
function splice(d, at, del, ins) {
  const s = u16(d.text, at);
  A.splice(d, ['text'], s, u16(d.text, at + del) - s, ins);
}
const edit = (doc, f) => A.change(doc, { time: 2 }, f);

// Each layout returns a reference document with a text at "text".
const layouts = {
  'names set in reverse order, overlapping': () => edit(start('abcdefghijklmnop'), (d) => {
    mark(d, 0, 5, 'z', true); mark(d, 2, 8, 'a', true); mark(d, 1, 3, 'm', true);
  }),
  'one name in several spans set out of order': () => edit(start('abcdefghijklmnop'), (d) => {
    mark(d, 10, 12, 'b', true); mark(d, 0, 3, 'b', true); mark(d, 5, 7, 'b', true);
  }),
  'a value overwritten in the middle splits the span': () => edit(start('abcdefghijklmnop'), (d) => {
    mark(d, 0, 10, 'color', 'red'); mark(d, 3, 6, 'color', 'blue');
  }),
  'unmark in the middle': () => edit(edit(start('abcdefghijklmnop'), (d) => mark(d, 0, 10, 'bold', true)),
    (d) => unmark(d, 3, 6, 'bold')),
  'ties at the start: names decide, then the end does not matter': () => edit(start('abcdefghijklmnop'), (d) => {
    mark(d, 0, 4, 'l', 'x'); mark(d, 4, 8, 'l', 'y'); mark(d, 0, 2, 'k', 1); mark(d, 0, 6, 'j', 1);
  }),
  'a mark inside another of a different name leaves it whole': () => edit(start('abcdefghijklmnop'), (d) => {
    mark(d, 0, 10, 'bold', true); mark(d, 3, 6, 'italic', true); mark(d, 4, 5, 'comment', 'c1');
  }),
  'adjacent and overlapping spans of one value join': () => edit(start('abcdefghijklmnop'), (d) => {
    mark(d, 0, 4, 'bold', true, 'both'); mark(d, 4, 8, 'bold', true); mark(d, 6, 12, 'bold', true, 'after');
    mark(d, 1, 2, 'link', 'u'); mark(d, 2, 3, 'link', 'v');
  }),
  'names ordered by their UTF-8 bytes': () => edit(start('abcdefghijklmnop'), (d) => {
    mark(d, 0, 3, '\uFF01', true); mark(d, 1, 3, '😀', true); mark(d, 2, 4, '\uE000', 1);
    mark(d, 0, 3, 'b', true); mark(d, 1, 3, 'B', true); mark(d, 2, 3, '_', true);
    mark(d, 2, 4, 'é', true); mark(d, 3, 5, 'ab', 1); mark(d, 1, 2, 'a', 1);
  }),
  'typing at the edges of each expand mode': () => edit(edit(start('abcdefghij'), (d) => {
    mark(d, 2, 5, 'b', true, 'both'); mark(d, 2, 5, 'a', true, 'none');
    mark(d, 2, 5, 'c', true, 'before'); mark(d, 2, 5, 'd', true, 'after');
  }), (d) => { splice(d, 5, 0, 'X'); splice(d, 2, 0, 'Y'); }),
  'astral characters before and inside the marks': () => edit(start('😀é𝄞 a😀b 中文 e\u0301nd'), (d) => {
    mark(d, 3, 7, 'link', 'https://x'); mark(d, 0, 2, 'bold', true); mark(d, 5, 12, 'bold', true);
  }),
  'marked text deleted, wholly or in part': () => edit(edit(start('abcdefghijklmnop'), (d) => {
    mark(d, 2, 5, 'gone', true); mark(d, 6, 12, 'bold', true); mark(d, 0, 1, 'a', 1);
  }), (d) => { splice(d, 2, 3, ''); splice(d, 4, 3, 'Z'); }),
  'concurrent marks of one name by two writers': () => {
    const base = start('abcdefghijklmnop');
    const a = edit(A.clone(base, { actor: hex('alice') }), (d) => { mark(d, 0, 8, 'color', 'red'); mark(d, 9, 12, 'bold', true); });
    const b = edit(A.clone(base, { actor: hex('bob') }), (d) => { mark(d, 4, 12, 'color', 'blue'); unmark(d, 10, 11, 'bold'); });
    const c = edit(A.clone(base, { actor: hex('Zoë') }), (d) => { mark(d, 6, 7, 'color', null); mark(d, 1, 3, 'bold', false); });
    return A.merge(A.merge(A.clone(a), b), c);
  },
  'concurrent typing into a span with and without expansion': () => {
    const base = edit(start('abcdefgh'), (d) => { mark(d, 2, 5, 'after', 1, 'after'); mark(d, 2, 5, 'before', 1, 'before'); });
    const a = edit(A.clone(base, { actor: hex('alice') }), (d) => splice(d, 5, 0, 'xx'));
    const b = edit(A.clone(base, { actor: hex('bob') }), (d) => splice(d, 2, 0, 'yy'));
    return A.merge(A.clone(a), b);
  },
};

// Random layouts: several writers, each marking, unmarking and typing, merged in turn.
function randomLayout(seed) {
  const r = rng(seed);
  const names = ['bold', 'italic', 'link', 'comment', 'Émphasis', 'b'];
  const values = [true, false, 'x', 'https://y', 1, 2];
  const expands = ['none', 'before', 'after', 'both'];
  const first = start('the quick brown 😀 fox jumps');
  const docs = ['alice', 'bob', 'Zoë'].map((n) => A.clone(first, { actor: hex(n) }));
  for (let step = 0; step < 24; step++) {
    const w = r.pick(docs.length);
    docs[w] = edit(docs[w], (d) => {
      const len = [...d.text].length;
      const s = r.pick(len - 1);
      const e = s + 1 + r.pick(len - s - 1);
      switch (r.pick(6)) {
        case 0: unmark(d, s, e, names[r.pick(names.length)], expands[r.pick(4)]); break;
        case 1: splice(d, s, r.pick(2), ['a', '😀', 'zz'][r.pick(3)]); break;
        default: mark(d, s, e, names[r.pick(names.length)], values[r.pick(values.length)], expands[r.pick(4)]);
      }
    });
    const other = r.pick(docs.length);
    if (other !== w && r.pick(3) === 0) docs[w] = A.merge(docs[w], docs[other]);
  }
  return docs.reduce((acc, d) => A.merge(acc, d), A.clone(docs[0]));
}
for (let seed = 1; seed <= 30; seed++) layouts[`random layout ${seed}`] = () => randomLayout(seed);

let layoutsWithMarks = 0;
for (const [name, build] of Object.entries(layouts)) {
  const doc = build();
  const file = path.join(tmpdir, 'layout.automerge');
  fs.writeFileSync(file, A.save(doc));
  const reference = marksInCodePoints(doc, 'text');
  if (reference.length > 1) layoutsWithMarks++;
  expectEqual(`marks: ${name}`, ourMarks(file), reference);
}
// The table proves nothing if the layouts were to leave fewer than two marks to order.
expectEqual('layouts with at least two marks', layoutsWithMarks > Object.keys(layouts).length / 2, true);

finish('interop marks');
