// Hostile and unusual inputs: the reference package's verdict beside ours. The rows of the
// hostile-input and history tables of our unit tests (written out by the test binary), the reference's own
// fixtures, crafted changes, and documents large for their size: each is accepted here exactly
// when the reference accepts it, and whatever is accepted saves to a file that loads again, here
// and in the reference, with the same content.
import * as A from '@automerge/automerge';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as W from './chunk-writer.mjs';
import { plain, runDriver, expectEqual, finish, tmpdir } from './common.mjs';
import { referenceSession } from './sessions.mjs';

// The checks come in parts that CTest runs side by side, as separate tests; a part named on the
// command line runs alone, none named runs them all.
const [driver, unitTests, onlyPart] = process.argv.slice(2);
const parts = ['tables', 'large-lists', 'large-texts'];
if (onlyPart !== undefined && !parts.includes(onlyPart)) {
  console.error(`usage: verdicts.test.mjs DRIVER UNIT_TESTS [${parts.join('|')}]`);
  process.exit(2);
}
const runs = (part) => onlyPart === undefined || onlyPart === part;
const C = W.COL;
const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), '../automerge/fixtures');

function referenceVerdict(bytes) {
  try {
    A.load(bytes);
    return 'accepted';
  } catch (e) {
    return 'refused';
  }
}

function ourVerdict(file) {
  try {
    execFileSync(driver, ['loaddoc', file], { stdio: ['ignore', 'ignore', 'pipe'], maxBuffer: 1 << 28 });
    return 'accepted';
  } catch (e) {
    if (e.signal) return `crashed (${e.signal})`;
    return 'refused';
  }
}

// An accepted input: our save of it loads here and in the reference, to what the reference sees
// in the input itself.
function checkRoundTrip(what, file) {
  const out = file + '.saved';
  let ours, again;
  try {
    ours = runDriver(driver, ['resave', file, out]);
    again = runDriver(driver, ['loaddoc', out]);
  } catch (e) {
    expectEqual(`${what}: our save loads here`, String(e.stderr ?? e.message).trim(), 'loaded');
    return;
  }
  expectEqual(`${what}: our save loads here the same`, again.state, ours.state);
  const ref = A.load(fs.readFileSync(file));
  // (The driver prints a value of a type it does not know as "unknown".)
  if (!what.includes('unknown value type')) expectEqual(`${what}: we see what the reference sees`, ours.state, plain(ref));
  // Some documents the reference accepts it cannot load again from its own save (a counter near
  // 2^32 runs it out of memory); ours is not held to more.
  try {
    A.load(A.save(ref));
  } catch (e) {
    return;
  }
  let back;
  try {
    back = A.load(fs.readFileSync(out));
  } catch (e) {
    expectEqual(`${what}: our save loads in the reference`, e.message, 'loaded');
    return;
  }
  if (!what.includes('unknown value type')) expectEqual(`${what}: our save loads in the reference the same`, plain(back), ours.state);
}

function check(what, bytes, expected) {
  const file = path.join(tmpdir, what.replace(/[^a-z0-9_]+/gi, '_') + '.bin');
  fs.writeFileSync(file, bytes);
  const reference = referenceVerdict(bytes);
  if (expected) expectEqual(`${what}: the table's verdict is the reference's`, expected, reference);
  const ours = ourVerdict(file);
  expectEqual(`${what}: our verdict`, ours, reference);
  if (ours === 'accepted' && reference === 'accepted') checkRoundTrip(what, file);
}

function tableChecks() {
  // ---- the rows of the unit tests' tables: hostile chunks, histories naming what they lack ----
  const rowsDir = path.join(tmpdir, 'rows');
  execFileSync(unitTests, ['--gtest_filter=HostileInput.TableOfCraftedChunks:Batches.WhatAChangeNamesThatTheDocumentLacks'], {
    env: { ...process.env, VESK_HOSTILE_DUMP: rowsDir },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const rows = fs.readdirSync(rowsDir).sort();
  expectEqual('the hostile-input table wrote its rows', rows.length > 10, true);
  for (const name of rows) {
    const [row, verdict] = name.split('.');
    // Rows past the load's limits: the reference would spend minutes and gigabytes on them.
    if (verdict === 'over-limit') continue;
    check(`table row ${row}`, fs.readFileSync(path.join(rowsDir, name)), verdict);
  }

  // ---- the reference's own fixtures ----
  for (const name of fs.readdirSync(fixtures).filter((f) => f.endsWith('.automerge')).sort())
    check(`fixture ${name}`, fs.readFileSync(path.join(fixtures, name)), null);

  // ---- crafted changes: one operation, root.a = 1, with one thing changed ----
  const base = () => ({ cols: [[C.keyStr, W.literal(['a'], W.str)], [C.insert, W.bools(1)], [C.action, W.literal([1])],
    [C.valMeta, W.literal([0x14])], [C.valRaw, [1]], [C.predNum, W.literal([0])]] });
  function withCol(f, spec, data) {
    const cols = f.cols.filter(([s]) => (s & ~8) !== (spec & ~8));
    if (data) cols.push([spec, data]);
    cols.sort((a, b) => (a[0] & ~8) - (b[0] & ~8));
    return { ...f, cols };
  }
  const withValue = (meta, raw) => withCol(withCol(base(), C.valMeta, W.literal([meta])), C.valRaw, raw);
  const withPred = (actor, ctr) => withCol(withCol(withCol(base(), C.predNum, W.literal([1])), C.predActor, W.literal([actor])), C.predCtr, W.literal([ctr], W.sleb));
  const crafted = {
    'absent action column (no operations)': withCol(base(), C.action, null),
    'null key': withCol(base(), C.keyStr, W.nulls(1)),
    'two actions, one key': withCol(base(), C.action, W.run(2, 1)),
    'a longer key column than action column': withCol(base(), C.keyStr, W.run(2, 'a', W.str)),
    'value metadata null': withCol(base(), C.valMeta, W.nulls(1)),
    'value bytes without metadata': withCol(base(), C.valMeta, null),
    'value bytes longer than needed': withCol(base(), C.valRaw, [1, 2]),
    'value bytes shorter than needed': withValue(0x24, []),
    'float of 4 bytes': withValue(0x45, [0, 0, 0, 0]),
    'null value with a byte': withValue(0x10, [0]),
    'unknown value type 10': withValue(0x1a, [7]),
    'string value not UTF-8': withValue(0x16, [0xff]),
    'key not UTF-8': withCol(base(), C.keyStr, W.literal([[0xff]], W.bytes)),
    'padded uint value': withValue(0x23, [0x81, 0]),
    'padded int value': withValue(0x24, [0x81, 0]),
    'padded timestamp value': withValue(0x29, [0x81, 0]),
    'padded value metadata in its column': withCol(base(), C.valMeta, [0x7f, 0x94, 0x00]),
    'padded run length': withCol(base(), C.action, [0xff, 0x7f, 1]),
    'action 8': withCol(base(), C.action, W.literal([8])),
    'predecessor count without predecessors': withCol(base(), C.predNum, W.literal([1])),
    'predecessor counter 0': withPred(0, 0),
    'predecessor counter -3': withPred(0, -3),
    'predecessor counter past 32 bits': withPred(0, 2 ** 32),
    'predecessor of the author not in the document': withPred(0, 5),
    'object counter past 32 bits': withCol(withCol(base(), C.objActor, W.literal([0])), C.objCtr, W.literal([2 ** 32])),
    'object actor out of the table': withCol(withCol(base(), C.objActor, W.literal([1])), C.objCtr, W.literal([5])),
    'object counter without its actor': withCol(base(), C.objCtr, W.literal([5])),
    'mark name on a put': withCol(base(), C.markName, W.literal(['b'], W.str)),
    'expand flag on a put': withCol(base(), C.expand, W.bools(0, 1)),
    'unknown column': withCol(base(), 0xb2, W.run(1, 5)),
    'empty column listed': withCol(base(), C.action, []),
    'compressed column in a change': withCol(withCol(base(), C.action, null), C.action | 8, W.deflate(W.literal([1]))),
    'extra bytes after the columns': { ...base(), extra: [1, 2, 3] },
    'padded start op': { ...base(), raw: { startOp: [0x81, 0] } },
    'start op 2^32 - 1': { ...base(), startOp: 2 ** 32 - 1 },
    'start op 2^32': { ...base(), startOp: 2 ** 32 },
    // A change of no operations still says where its author's counters stand.
    'no operations, start op 2^32 - 1': { startOp: 2 ** 32 - 1 },
    'no operations, start op 2^32': { startOp: 2 ** 32 },
    'no operations, start op 2^32 + 1': { startOp: 2 ** 32 + 1 },
    'sequence number 0': { ...base(), seq: 0 },
    'empty actor id': { ...base(), actor: [] },
  };
  for (const [what, fields] of Object.entries(crafted)) check(`crafted change: ${what}`, W.change(fields), null);
  check('crafted change, compressed', W.compressedChange(base()), 'accepted');

  // ---- deletes naming an operation of their own change: text typed and deleted again ----
  // Read from their change chunks, such changes are stored as the reference stores them: our save is
  // the reference's save, byte for byte.
  function savedLikeTheReference(what, doc) {
    const changes = Buffer.concat(A.getAllChanges(doc).map((c) => Buffer.from(c)));
    check(`${what} (changes)`, changes, 'accepted');
    check(`${what} (document)`, A.save(doc), 'accepted');
    const file = path.join(tmpdir, what.replace(/[^a-z0-9_]+/gi, '_') + '.changes');
    fs.writeFileSync(file, changes);
    runDriver(driver, ['resave', file, file + '.saved']);
    expectEqual(`${what}: our save of its changes is the reference's save`,
      fs.readFileSync(file + '.saved').toString('hex'), Buffer.from(A.save(doc)).toString('hex'));
  }
  savedLikeTheReference('a change typing "ab" and deleting the "a"', A.change(A.init({ actor: 'aa02' }), { time: 0 }, (d) => {
    d.t = '';
    A.splice(d, ['t'], 0, 0, 'ab');
    A.splice(d, ['t'], 0, 1);
  }));
  savedLikeTheReference('a seeded typing session of several actors', referenceSession(7, 30).doc);
}
if (runs('tables')) tableChecks();

// ---- large for their size: what the bytes hold, not how few they are ----
function list(n) {
  // make_list at root.l, then n nulls inserted at its head, in runs.
  return W.change({ cols: [
    [C.objActor, [...W.nulls(1), ...W.run(n, 0)]], [C.objCtr, [...W.nulls(1), ...W.run(n, 1)]],
    [C.keyCtr, [...W.nulls(1), ...W.run(n, 0, W.sleb)]], [C.keyStr, [...W.literal(['l'], W.str), ...W.nulls(n)]],
    [C.insert, W.bools(1, n)], [C.action, [...W.literal([2]), ...W.run(n, 1)]],
    [C.valMeta, W.run(n + 1, 0)], [C.predNum, W.run(n + 1, 0)]] });
}
function large(what, bytes, measure) {
  const file = path.join(tmpdir, what.replace(/[^a-z0-9_]+/gi, '_') + '.bin');
  fs.writeFileSync(file, bytes);
  const out = file + '.saved';
  let ours;
  try {
    ours = runDriver(driver, ['resave', file, out]);
  } catch (e) {
    expectEqual(`${what}: loads here`, String(e.stderr ?? e.message).slice(0, 300), 'loaded');
    return;
  }
  const ref = A.load(bytes);
  expectEqual(`${what}: loads here as in the reference`, measure(ours.state), measure(A.toJS(ref)));
  const again = runDriver(driver, ['loaddoc', out]);
  expectEqual(`${what}: our save loads here again`, measure(again.state), measure(ours.state));
  const back = A.load(fs.readFileSync(out));
  expectEqual(`${what}: our save loads in the reference`, measure(A.toJS(back)), measure(ours.state));
  const refAgain = A.load(A.save(ref));
  expectEqual(`${what}: the reference's own save loads in the reference`, measure(A.toJS(refAgain)), measure(ours.state));
}
const listLength = (s) => s.l.length;
if (runs('large-lists')) {
  large('a list of 70,000 values in one 79-byte change', list(70000), listLength);
  large('a list of a million values', list(1000000), listLength);
}

function typed(n, deleted) {
  let d = A.init({ actor: 'aa01' });
  d = A.change(d, (x) => { x.text = ''; });
  d = A.change(d, (x) => { A.splice(x, ['text'], 0, 0, 'x'.repeat(n)); });
  if (deleted) d = A.change(d, (x) => { A.splice(x, ['text'], 0, deleted); });
  return d;
}
const textLength = (s) => s.text.length;
if (runs('large-texts')) {
  for (const [n, del] of [[2000, 1500], [100000, 100000]]) {
    const d = typed(n, del);
    large(`${del} characters deleted in one splice (changes)`, Buffer.concat(A.getAllChanges(d).map((c) => Buffer.from(c))), textLength);
    large(`${del} characters deleted in one splice (document)`, A.save(d), textLength);
  }
  const repeated = typed(1800000, 0);
  const repeatedSave = A.save(repeated);
  expectEqual('1.8 million repeated characters save to a few kilobytes', repeatedSave.length < 64 << 10, true);
  large('1.8 million repeated characters', repeatedSave, textLength);
}

finish(onlyPart === undefined ? 'interop verdicts' : `interop verdicts (${onlyPart})`);
