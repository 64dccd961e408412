// Writes the fuzz seed corpus: change chunks, a compressed change, documents and concatenations
// made by the reference package. Run: node make-corpus.mjs ../automerge/fuzz-corpus
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { referenceSession } from './sessions.mjs';

const out = process.argv[2];
fs.mkdirSync(out, { recursive: true });
const write = (name, bytes) => fs.writeFileSync(path.join(out, name), Buffer.from(bytes));
let d = A.init({ actor: '616263' });
d = A.change(d, { message: 'hi', time: 1000 }, (d) => { d.a = 1; d.s = 'x'; d.t = new A.Counter(3); d.l = [1, 2]; d.txt = 'a😀b'; });
d = A.change(d, { time: 2000 }, (d) => { A.splice(d, ['txt'], 1, 2); delete d.a; d.t.increment(2); });
d = A.change(d, { time: 3000 }, (d) => { A.mark(d, ['txt'], { start: 0, end: 1, expand: 'both' }, 'bold', true); });
A.getAllChanges(d).forEach((c, i) => write(`change-${i + 1}`, c));
write('document-small', A.save(d));
const { doc } = referenceSession(3, 40);
write('document-session', A.save(doc));
write('changes-session', Buffer.concat(A.getAllChanges(doc).map((c) => Buffer.from(c))));
// A big change whose columns get compressed when saved as a document.
let big = A.change(A.init({ actor: 'beef' }), { time: 1 }, (d) => { d.text = 'lorem ipsum '.repeat(60); });
write('document-compressed-columns', A.save(big));
