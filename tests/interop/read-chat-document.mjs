// Reads a room's written chat document with the reference package and prints its channels and the
// messages of every channel as plain JSON, for the end-to-end tests to check.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import { plain } from './common.mjs';

const doc = A.load(fs.readFileSync(process.argv[2]));
process.stdout.write(JSON.stringify({
  seeded: plain(doc.seeded ?? null),
  channels: plain(doc.channels ?? {}),
  messages: plain(doc.messages ?? {}),
}));
