// Reads a room's written rich-text document with the reference package and prints what the agent's
// end-to-end tests check, as JSON: the body's live blocks (kind, text, attrs, marks in code points)
// and the agent-run records.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import { plain } from './common.mjs';

const doc = A.load(fs.readFileSync(process.argv[2]));
const toCp = (text, units) => [...text.slice(0, units)].length;
const body = [];
(doc.body ?? []).forEach((block, i) => {
  if (block.deleted) return;
  const text = block.text ?? '';
  const marks = A.marks(doc, ['body', i, 'text']).map((m) => ({
    name: m.name, value: plain(m.value), start: toCp(text, m.start), end: toCp(text, m.end),
  }));
  body.push({ id: plain(block.id), kind: plain(block.kind), text, attrs: plain(block.attrs ?? {}), marks });
});
process.stdout.write(JSON.stringify({ body, agent_runs: plain(doc.agent_runs ?? {}) }));
