// Helpers shared by the interop tests: turning reference documents into the JSON summaries the
// C++ driver prints, a seeded PRNG, and running the driver.
import * as A from '@automerge/automerge';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

export function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { pick: (n) => Math.floor(next() * n), next };
}

export function plain(v) {
  if (v === null || typeof v === 'boolean' || typeof v === 'string') return v;
  if (typeof v === 'number') return v;
  if (typeof v === 'bigint') return Number(v);
  if (v instanceof A.ImmutableString) return v.val;
  if (A.isCounter(v)) return v.value;
  if (v instanceof Date) return v.getTime();
  if (v instanceof Uint8Array) return Array.from(v);
  if (Array.isArray(v)) return v.map(plain);
  const out = {};
  for (const k of Object.keys(v)) out[k] = plain(v[k]);
  return out;
}

// Stable JSON with sorted keys, so key order never decides a comparison.
export function canon(v) {
  if (Array.isArray(v)) return '[' + v.map(canon).join(',') + ']';
  if (v && typeof v === 'object') return '{' + Object.keys(v).sort().map((k) => JSON.stringify(k) + ':' + canon(v[k])).join(',') + '}';
  return JSON.stringify(v);
}

const cpLen = (s) => [...s].length;

// Marks of the text at `key` in code points, in the reference's order (which ours must match).
export function marksInCodePoints(doc, key) {
  const text = doc[key];
  if (typeof text !== 'string') return undefined;
  return A.marks(doc, [key])
    .map((m) => ({ name: m.name, value: plain(m.value), start: cpLen(text.slice(0, m.start)), end: cpLen(text.slice(0, m.end)) }));
}

function opIdOrder(a, b) {
  const [ca, aa] = a.split('@');
  const [cb, ab] = b.split('@');
  return Number(ca) - Number(cb) || (aa < ab ? -1 : aa > ab ? 1 : 0);
}

export function summary(doc) {
  const conflicts = {};
  for (const k of Object.keys(doc)) {
    const c = A.getConflicts(doc, k);
    if (!c || Object.keys(c).length < 2) continue;
    conflicts[k] = Object.keys(c).sort(opIdOrder).map((id) => {
      const v = c[id];
      return v !== null && typeof v === 'object' && !(v instanceof Date) && !(v instanceof Uint8Array) && !(v instanceof A.ImmutableString) && !A.isCounter(v) ? 'obj' : plain(v);
    });
  }
  const marks = {};
  const m = marksInCodePoints(doc, 'text');
  if (m !== undefined) marks.text = m;
  return {
    state: plain(doc),
    heads: [...A.getHeads(doc)].sort(),
    hashes: A.getAllChanges(doc).map((c) => A.decodeChange(c).hash).sort(),
    conflicts,
    marks,
  };
}

export function normalise(ours) {
  return { ...ours, hashes: [...ours.hashes].sort(), heads: [...ours.heads].sort() };
}

export const tmpdir = fs.mkdtempSync(path.join(os.tmpdir(), 'am-interop-'));
// Every script that imports this module gets the folder, including the helpers that read one
// document and never call finish: it goes when the process ends, however it ends.
process.on('exit', () => fs.rmSync(tmpdir, { recursive: true, force: true }));

export function runDriver(driver, args) {
  return JSON.parse(execFileSync(driver, args, { encoding: 'utf8', maxBuffer: 1 << 28 }));
}

let failures = 0;
export function expectEqual(what, actual, expected) {
  const a = canon(actual);
  const e = canon(expected);
  if (a !== e) {
    failures++;
    // A side may lack a value or a key altogether, which has no JSON text: it is shown as such.
    const shown = (text) => (text === undefined ? '(nothing)' : text.slice(0, 1500));
    let detail = `\n  ours:      ${shown(a)}\n  reference: ${shown(e)}`;
    if (actual && expected && typeof actual === 'object' && typeof expected === 'object' && !Array.isArray(actual)) {
      const keys = new Set([...Object.keys(actual), ...Object.keys(expected)]);
      detail = '';
      for (const k of keys)
        if (canon(actual[k]) !== canon(expected[k]))
          detail += `\n  [${k}] ours:      ${shown(canon(actual[k]))}\n  [${k}] reference: ${shown(canon(expected[k]))}`;
    }
    console.error(`FAIL ${what}${detail}`);
  }
}
export function finish(name) {
  fs.rmSync(tmpdir, { recursive: true, force: true });
  if (failures) {
    console.error(`${name}: ${failures} failure(s)`);
    process.exit(1);
  }
  console.log(`${name}: ok`);
}

export const concat = (chunks) => Buffer.concat(chunks.map((c) => Buffer.from(c)));

// A document chunk with its compressed columns inflated: two saves that differ only in how the
// DEFLATE implementation chose to compress compare equal.
function uleb(b, p) {
  let r = 0n;
  let s = 0n;
  for (;;) {
    const x = b[p.i++];
    r |= BigInt(x & 0x7f) << s;
    s += 7n;
    if (!(x & 0x80)) return Number(r);
  }
}
export function inflatedDocument(buf) {
  const b = Buffer.from(buf);
  const p = { i: 9 };
  uleb(b, p);
  const start = p.i;
  const nactors = uleb(b, p);
  for (let i = 0; i < nactors; i++) {
    const n = uleb(b, p);
    p.i += n;
  }
  const nheads = uleb(b, p);
  p.i += 32 * nheads;
  const header = b.subarray(start, p.i).toString('hex');
  const layout = (n) => Array.from({ length: n }, () => [uleb(b, p), uleb(b, p)]);
  const changeLayout = layout(uleb(b, p));
  const opLayout = layout(uleb(b, p));
  const columns = [];
  for (const [spec, n] of [...changeLayout, ...opLayout]) {
    let d = b.subarray(p.i, p.i + n);
    p.i += n;
    if (spec & 8) d = zlib.inflateRawSync(d);
    columns.push([spec & ~8, Buffer.from(d).toString('hex')]);
  }
  return { header, columns, tail: b.subarray(p.i).toString('hex') };
}
