import * as A from '@automerge/automerge';
import fs from 'node:fs';
import { referenceSession } from './sessions.mjs';
const { doc } = referenceSession(11, 80);
fs.writeFileSync('/tmp/r11.doc', A.save(doc));
