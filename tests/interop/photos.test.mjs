// The photo library document between our library and the reference package: a replica written by
// the reference following the same layout edits the library while ours applies photos actions;
// after merging both ways every replica reads the same library, a removed photograph stays
// removed, and the reference sees the entries the layout prescribes.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { expectEqual, finish, tmpdir, plain } from './common.mjs';

const driver = process.argv[2];
const run = (...args) => execFileSync(driver, args, { encoding: 'utf8' });
const file = (name) => path.join(tmpdir, name);
const S = (text) => new A.ImmutableString(text);
const read = (p) => JSON.parse(run('read', p));
const merged = (a, b, name) => {
  const out = file(name);
  fs.writeFileSync(out, A.save(A.merge(A.clone(A.load(fs.readFileSync(a))), A.load(fs.readFileSync(b)))));
  return out;
};
const applyOurs = (inPath, actions, outPath) => {
  const actionsFile = file(`actions-${path.basename(outPath)}.json`);
  fs.writeFileSync(actionsFile, JSON.stringify(actions));
  return JSON.parse(run('apply', inPath, actionsFile, outPath, 'vesk-agent'));
};

const image = (name) => ({ path: `/p/${name}`, name, width: 64, height: 48, content: null });
const photo = (name, extra = {}) => ({
  id: `photos.photo:path:/p/${name}`, image: image(name), favorite: false, folder: null, people: [], tags: [],
  captured_at: null, location: null, analysis: null, ...extra,
});
const [X, Y, Z, W] = ['x.jpg', 'y.jpg', 'z.jpg', 'w.jpg'].map((n) => `photos.photo:path:/p/${n}`);
const base = {
  photos: [photo('x.jpg'), photo('y.jpg', { people: ['Ann'] }), photo('z.jpg'), photo('w.jpg')],
  albums: [{ id: 'photos.album:trip', name: 'Trip', photo_ids: [X, Y] }],
};

// ---- One library, edited concurrently by our actions and by the reference.
const baseFile = file('base.automerge');
fs.writeFileSync(file('base.json'), JSON.stringify(base));
run('save', '-', baseFile, file('base.json'), 'cpp-base');

const oursFile = file('ours.automerge');
expectEqual('our actions', applyOurs(baseFile, [
  { SetFavorite: { photo_id: X, favorite: true } },
  { RemovePerson: { person: 'Ann' } },
  { SetAlbumMembership: { album_id: 'photos.album:trip', photo_ids: [Y, Z] } },
], oursFile), ['applied', 'applied', 'applied']);

// The reference removes X (tombstone, album membership without it), adds Ann back on Y after a
// removal of its own, and sets the album to Z and W.
let ref = A.clone(A.load(fs.readFileSync(baseFile)), { actor: 'ab01' });
ref = A.change(ref, { time: 1 }, (d) => {
  const lib = d.photos_library;
  lib.removed_photos[X] = true;
  lib.albums['photos.album:trip'].photo_ids = S(JSON.stringify([Y]));
});
ref = A.change(ref, { time: 2 }, (d) => { d.photos_library.photo_people[Y].Ann = false; });
ref = A.change(ref, { time: 3 }, (d) => {
  d.photos_library.photo_people[Y].Ann = true;
  d.photos_library.albums['photos.album:trip'].photo_ids = S(JSON.stringify([Z, W]));
});
const refFile = file('ref.automerge');
fs.writeFileSync(refFile, A.save(ref));
expectEqual('the reference reads our base layout', plain(A.load(fs.readFileSync(baseFile)).photos_library.photo_order), [X, Y, Z, W]);

const oursMerged = file('ours-merged.automerge');
fs.writeFileSync(oursMerged, A.save(A.merge(A.load(fs.readFileSync(oursFile)), A.load(fs.readFileSync(refFile)))));
const refMerged = merged(refFile, oursFile, 'ref-merged.automerge');
const left = read(oursMerged);
const right = read(refMerged);
expectEqual('both replicas read the same library', left, right);
expectEqual('the removed photograph stays removed', left.library.photos.map((p) => p.id), [Y, Z, W]);
expectEqual('a true written concurrently with a removal keeps the person', left.library.photos[0].people, ['Ann']);
const album = left.library.albums[0];
expectEqual('album membership is one of the two, without the removed photograph',
  [JSON.stringify([Y, Z]), JSON.stringify([Z, W])].includes(JSON.stringify(album.photo_ids)), true);

// What the reference sees of the layout.
const doc = A.load(fs.readFileSync(refMerged));
const lib = doc.photos_library;
expectEqual('tombstone', lib.removed_photos[X], true);
expectEqual('the removed photograph keeps its entries', plain(lib.photo_favorite[X]), 'true');
expectEqual('its order entry stays', plain(lib.photo_order).includes(X), true);
expectEqual('concurrent person values', Object.values(A.getConflicts(lib.photo_people[Y], 'Ann')).sort(), [false, true]);
expectEqual('core entry is the image JSON', JSON.parse(plain(lib.photo_core[Y])), image('y.jpg'));
expectEqual('album name is a plain string', plain(lib.albums['photos.album:trip'].name), 'Trip');
expectEqual('label index entry', Object.values(lib.metadata_people).map((v) => JSON.parse(plain(v))), []);

// A later action of ours on the merged state keeps X removed and writes only what it changes.
const after = file('after.automerge');
expectEqual('favorite of a removed photograph is refused', applyOurs(oursMerged, [
  { SetFavorite: { photo_id: X, favorite: false } },
  { SetFavorite: { photo_id: Z, favorite: true } },
], after), ['that photograph is no longer in the library', 'applied']);
// (That write also restored the people index, which the concurrent re-add of Ann had made stale.)
const afterDoc = A.load(fs.readFileSync(after));
expectEqual('and it is the favorite entry', plain(afterDoc.photos_library.photo_favorite[Z]), 'true');
const once = file('once.automerge');
expectEqual('another favorite', applyOurs(after, [{ SetFavorite: { photo_id: W, favorite: true } }], once), ['applied']);
const lastChange = A.decodeChange(A.getAllChanges(A.load(fs.readFileSync(once))).at(-1));
expectEqual('one favorite writes one key', lastChange.ops.map((op) => [op.action, op.key, op.value]), [['set', W, 'true']]);
expectEqual('an unchanged library commits nothing', applyOurs(once, [{ SetFavorite: { photo_id: W, favorite: true } }], file('same.automerge')), ['applied']);
expectEqual('no new change', A.getAllChanges(A.load(fs.readFileSync(file('same.automerge')))).length,
  A.getAllChanges(A.load(fs.readFileSync(once))).length);
expectEqual('X still removed', read(after).library.photos.map((p) => p.id), [Y, Z, W]);

// ---- An older document (the library and edits as JSON texts) migrated here while the reference,
// following the current layout, migrates and edits on its own.
let legacy = A.change(A.init({ actor: 'ab02' }), { time: 4 }, (d) => {
  d.library = S(JSON.stringify({ photos: [photo('p.jpg'), photo('q.jpg')], albums: [] }));
  d.edits = S(JSON.stringify({ crop: { x: 0, y: 0, w: 0.5, h: 0.5 }, rotate_quarters: 1 }));
});
const legacyFile = file('legacy.automerge');
fs.writeFileSync(legacyFile, A.save(legacy));
const [P, Q] = ['p.jpg', 'q.jpg'].map((n) => `photos.photo:path:/p/${n}`);
expectEqual('legacy read', read(legacyFile).library.photos.map((p) => p.id), [P, Q]);

const migratedOurs = file('migrated-ours.automerge');
expectEqual('our edit migrates', applyOurs(legacyFile, [{ SetFavorite: { photo_id: P, favorite: true } }], migratedOurs), ['applied']);
const oursMigratedDoc = A.load(fs.readFileSync(migratedOurs));
expectEqual('the legacy text is gone', oursMigratedDoc.library, undefined);
expectEqual('the edits stay a legacy text until edits are written', plain(oursMigratedDoc.edits) !== undefined, true);

const valuesAt = (obj, key) => Object.keys(A.getConflicts(obj, key) ?? { only: 1 }).length;
const mapsOf = (keys) => Object.fromEntries(keys.map((k) => [k, {}]));
let refMigrating = A.clone(legacy, { actor: 'ab03' });
refMigrating = A.change(refMigrating, { time: 5 }, (d) => {
  d.photos_library = {
    ...mapsOf(['photos', 'photo_core', 'photo_favorite', 'photo_folder', 'photo_people', 'photo_tags',
      'photo_captured_at', 'photo_analysis', 'photo_analysis_ocr', 'photo_analysis_vision', 'photo_location',
      'albums', 'removed_photos', 'removed_albums', 'metadata_folders', 'metadata_people', 'metadata_tags',
      'metadata_objects', 'metadata_pets']),
    photo_order: [S(P), S(Q)],
    album_order: [],
  };
  const l = d.photos_library;
  for (const p of [photo('p.jpg'), photo('q.jpg')]) l.photo_core[p.id] = S(JSON.stringify(p.image));
  l.photo_tags[Q] = { ref: true };
  delete d.library;
});
const refMigratedFile = file('ref-migrated.automerge');
fs.writeFileSync(refMigratedFile, A.save(refMigrating));

const mOurs = merged(migratedOurs, refMigratedFile, 'm-ours.automerge');
const mRef = merged(refMigratedFile, migratedOurs, 'm-ref.automerge');
const lm = read(mOurs);
expectEqual('both migrated replicas read the same library', lm, read(mRef));
expectEqual('two library maps stand side by side', valuesAt(A.load(fs.readFileSync(mOurs)), 'photos_library'), 2);
expectEqual('the favorite made here', lm.library.photos.find((p) => p.id === P).favorite, true);
expectEqual('the tag added there', lm.library.photos.find((p) => p.id === Q).tags, ['ref']);
expectEqual('the legacy edits', lm.edits, { crop: { x: 0, y: 0, w: 0.5, h: 0.5 }, rotate_quarters: 1 });

// Our next write replaces the two maps with one holding the merged library.
const single = file('single.automerge');
expectEqual('next action', applyOurs(mOurs, [{ SetFavorite: { photo_id: Q, favorite: true } }], single), ['applied']);
const singleDoc = A.load(fs.readFileSync(single));
expectEqual('one library map again', valuesAt(singleDoc, 'photos_library'), 1);
const sl = singleDoc.photos_library;
expectEqual('the reference reads the order', plain(sl.photo_order), [P, Q]);
expectEqual('and the favorites', [plain(sl.photo_favorite[P]), plain(sl.photo_favorite[Q])], ['true', 'true']);
expectEqual('and the tag map', plain(sl.photo_tags[Q]), { ref: true });
expectEqual('and the tag index', Object.values(sl.metadata_tags).map((v) => JSON.parse(plain(v))), [{ label: 'ref', count: 1 }]);
expectEqual('and what we read', read(single).library.photos.map((p) => [p.id, p.favorite, p.tags]), [[P, true, []], [Q, true, ['ref']]]);

finish('photos library interop');
