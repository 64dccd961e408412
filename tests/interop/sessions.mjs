// A seeded editing session played by the reference package over several replicas: map puts of
// every scalar type, nested maps and lists, deletions of keys and whole objects, text splices with
// astral and combining characters, marks and unmarks with every expand mode, counters, merges.
import * as A from '@automerge/automerge';
import { rng } from './common.mjs';

const hex = (s) => Buffer.from(s, 'utf8').toString('hex');

export function referenceSession(seed, steps) {
  const r = rng(seed);
  const names = ['alice', 'bob', 'Zoë', 'agent#chat'];
  let docs = names.map((n) => A.init({ actor: hex(n) }));
  docs[0] = A.change(docs[0], { message: 'genesis', time: 1000 }, (d) => {
    d.text = '';
    d.list = [];
    d.c0 = new A.Counter(5);
  });
  for (let i = 1; i < docs.length; i++) docs[i] = A.merge(docs[i], docs[0]);
  const pieces = ['a', 'b', 'é', 'e\u0301', '😀', '𝄞', '中', ' ', 'xyz'];
  const randomText = () => Array.from({ length: 1 + r.pick(4) }, () => pieces[r.pick(pieces.length)]).join('');
  const scalar = () => {
    switch (r.pick(9)) {
      case 0: return null;
      case 1: return r.pick(2) === 1;
      case 2: return r.pick(2000) - 1000;
      case 3: return new A.Uint(r.pick(100000));
      case 4: return 0.25 * r.pick(100) + 0.125;
      case 5: return new A.ImmutableString(r.pick(2) ? 'héllo 😀' : 'plain');
      case 6: return new Uint8Array([1, 2, r.pick(256)]);
      case 7: return new A.Counter(r.pick(10));
      default: return new Date(1700000000000 + r.pick(1000));
    }
  };
  const u16 = (s, cp) => [...s].slice(0, cp).join('').length;
  const edit = (d) => {
    const key = 'k' + r.pick(4);
    switch (r.pick(10)) {
      case 0: case 1: d[key] = scalar(); break;
      case 2: d[key] = { inner: scalar() }; break;
      case 3: delete d[key]; break;
      case 4: case 5: {
        if (typeof d.text !== 'string') break;
        const len = [...d.text].length;
        const pos = r.pick(len + 1);
        const del = r.pick(Math.min(len - pos, 3) + 1);
        const start = u16(d.text, pos);
        const end = u16(d.text, pos + del);
        A.splice(d, ['text'], start, end - start, r.pick(3) ? randomText() : '');
        break;
      }
      case 6: {
        if (typeof d.text !== 'string') break;
        const len = [...d.text].length;
        if (len < 2) break;
        const a = r.pick(len - 1);
        const b = a + 1 + r.pick(len - a - 1);
        const expand = ['none', 'before', 'after', 'both'][r.pick(4)];
        const range = { start: u16(d.text, a), end: u16(d.text, b), expand };
        if (r.pick(4) === 0) A.unmark(d, ['text'], range, 'bold');
        else A.mark(d, ['text'], range, r.pick(2) ? 'bold' : 'link', r.pick(2) ? true : 'https://x');
        break;
      }
      case 7: {
        if (!Array.isArray(d.list)) break;
        const len = d.list.length;
        const k = r.pick(4);
        if (k === 0 && len > 0) d.list.deleteAt(r.pick(len));
        else if (k === 1 && len > 0) d.list[r.pick(len)] = scalar();
        else if (k === 2) d.list.insertAt(r.pick(len + 1), [scalar()]);
        else d.list.insertAt(r.pick(len + 1), scalar());
        break;
      }
      case 8: {
        const c = 'c' + r.pick(2);
        if (A.isCounter(d[c])) d[c].increment(r.pick(7) - 3);
        else d[c] = new A.Counter(r.pick(5));
        break;
      }
      default:
        if (r.pick(3) === 0) delete d.list;
        else if (!d.list) d.list = [];
    }
  };
  for (let s = 0; s < steps; s++) {
    const i = r.pick(docs.length);
    if (r.pick(8) === 0) {
      const j = r.pick(docs.length);
      if (j !== i) docs[i] = A.merge(docs[i], docs[j]);
      continue;
    }
    const opts = r.pick(2) ? { message: `step ${s}`, time: 1700000000000 + s } : { time: 0 };
    docs[i] = A.change(docs[i], opts, (d) => {
      for (let k = 0, n = 1 + r.pick(4); k < n; k++) edit(d);
    });
  }
  for (let i = 1; i < docs.length; i++) docs[0] = A.merge(docs[0], docs[i]);
  return { doc: docs[0], r };
}
