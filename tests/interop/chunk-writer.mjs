// A small writer of Automerge chunks from hand-made columns, for crafting inputs the regular
// encoders would never produce: overlong integers, nulls where a value belongs, runs that claim
// more rows than their neighbours, columns that inflate to far more than they take.
import crypto from 'node:crypto';
import zlib from 'node:zlib';

export function uleb(v) {
  let x = BigInt(v);
  const out = [];
  do {
    let b = Number(x & 0x7fn);
    x >>= 7n;
    if (x !== 0n) b |= 0x80;
    out.push(b);
  } while (x !== 0n);
  return out;
}

export function sleb(v) {
  let x = BigInt(v);
  const out = [];
  for (;;) {
    const b = Number(x & 0x7fn);
    x >>= 7n;
    const done = (x === 0n && !(b & 0x40)) || (x === -1n && (b & 0x40));
    out.push(done ? b : b | 0x80);
    if (done) return out;
  }
}

// `v` spelled in `n` bytes: padding continuation bytes that the shortest form does without.
export function ulebPadded(v, n) {
  const out = uleb(v);
  while (out.length < n) {
    out[out.length - 1] |= 0x80;
    out.push(0);
  }
  return out;
}
export function slebPadded(v, n) {
  const out = sleb(v);
  const fill = BigInt(v) < 0n ? 0x7f : 0;
  while (out.length < n) {
    out[out.length - 1] |= 0x80;
    out.push(fill);
  }
  return out;
}

const utf8 = (s) => [...Buffer.from(s, 'utf8')];
export const str = (s) => [...uleb(utf8(s).length), ...utf8(s)];
export const bytes = (b) => [...uleb(b.length), ...b];

// Run-length columns: pieces to concatenate. `enc` writes one value (uleb, sleb or str).
export const run = (n, v, enc = uleb) => [...sleb(n), ...enc(v)];
export const literal = (vs, enc = uleb) => [...sleb(-vs.length), ...vs.flatMap((v) => enc(v))];
export const nulls = (n) => [0, ...uleb(n)];
// Boolean columns: alternating run lengths, starting with false.
export const bools = (...counts) => counts.flatMap((c) => uleb(c));

// Column specifications: id << 4 | type, with 8 set on a DEFLATE'd column.
export const COL = {
  objActor: 0x01, objCtr: 0x02, keyActor: 0x11, keyCtr: 0x13, keyStr: 0x15,
  idActor: 0x21, idCtr: 0x23, insert: 0x34, action: 0x42, valMeta: 0x56, valRaw: 0x57,
  predNum: 0x70, predActor: 0x71, predCtr: 0x73, succNum: 0x80, succActor: 0x81, succCtr: 0x83,
  expand: 0x94, markName: 0xa5,
  // change metadata of a document chunk
  chActor: 0x01, chSeq: 0x03, chMaxOp: 0x13, chTime: 0x23, chMessage: 0x35, chDepsNum: 0x40,
  chDepsIndex: 0x43, chExtraMeta: 0x56, chExtraRaw: 0x57,
};

export const deflate = (data) => [...zlib.deflateRawSync(Buffer.from(data))];

function columns(cols) {
  // [[spec, bytes], ...] in the given order; a spec with bit 8 set is stored as given (callers
  // compress its data themselves, or not, to lie about it).
  const layout = [...uleb(cols.length)];
  const data = [];
  for (const [spec, d] of cols) {
    layout.push(...uleb(spec), ...uleb(d.length));
    data.push(...d);
  }
  return { layout, data };
}

export function sha256(data) {
  return crypto.createHash('sha256').update(Buffer.from(data)).digest();
}

// A chunk: magic, checksum (first four bytes of the SHA-256 of type, length and contents), type,
// length, contents. `checksumOf` lets a compressed chunk carry the checksum of its plain form.
export function chunk(type, contents, checksumOf = null) {
  const body = [type, ...uleb(contents.length), ...contents];
  const hash = sha256(checksumOf ?? body);
  return Buffer.from([0x85, 0x6f, 0x4a, 0x83, ...hash.subarray(0, 4), ...body]);
}

export function changeContents({ deps = [], actor = [0xaa, 0xbb], seq = 1, startOp = 1, time = 0, message = '', others = [], cols = [], extra = [], raw = null }) {
  const { layout, data } = columns(cols);
  return [
    ...uleb(deps.length), ...deps.flatMap((d) => [...d]),
    ...bytes(actor), ...(raw?.seq ?? uleb(seq)), ...(raw?.startOp ?? uleb(startOp)), ...sleb(time), ...str(message),
    ...uleb(others.length), ...others.flatMap((a) => bytes(a)),
    ...layout, ...data, ...extra,
  ];
}
export const change = (fields) => chunk(1, changeContents(fields));
export function compressedChange(fields) {
  const plain = changeContents(fields);
  return chunk(2, deflate(plain), [1, ...uleb(plain.length), ...plain]);
}
// The hash a change chunk is known by.
export const changeHash = (c) => sha256(c.subarray(8)).toString('hex');

export function documentChunk({ actors = [[0xaa, 0xbb]], heads = [], changeCols = [], opCols = [], headIndexes = null }) {
  const ch = columns(changeCols);
  const op = columns(opCols);
  return chunk(0, [
    ...uleb(actors.length), ...actors.flatMap((a) => bytes(a)),
    ...uleb(heads.length), ...heads.flatMap((h) => [...h]),
    ...ch.layout, ...op.layout, ...ch.data, ...op.data,
    ...(headIndexes ?? []).flatMap((i) => uleb(i)),
  ]);
}
