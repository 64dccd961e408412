// Convergence of the photo library between our actions and the reference package as the other
// peer. Each seeded case lays a random library out in one of the layouts writers leave (nothing,
// the legacy text, a complete map, a map lacking sub-maps, a map beside a legacy text, two
// replicas' maps), then both peers edit it concurrently: ours through photos actions, the
// reference by writing the layout as a peer does. After merging both ways, both replicas read the
// same library; no photograph, album or person either side holds is lost unless the other side
// removed it; nothing appears that neither side had; and our next write leaves one library map in
// which the reference finds every photograph.
//
//   node photos-convergence.test.mjs DRIVER [SEED [CASES]]
import * as A from '@automerge/automerge';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { expectEqual, finish, plain, rng, tmpdir } from './common.mjs';

const driver = process.argv[2];
const seed = Number(process.argv[3] ?? 7129);
const caseCount = Number(process.argv[4] ?? 48);
const run = (...args) => execFileSync(driver, args, { encoding: 'utf8' });
const file = (name) => path.join(tmpdir, name);
const S = (text) => new A.ImmutableString(text);
const PEOPLE = ['Ann', 'Bo', 'Cy', 'Dee'];
const LAYOUTS = ['empty', 'legacy', 'current', 'partial', 'map+legacy', 'two-maps'];

// ---- The library as each peer holds it: photographs by id with their people, albums by id.
const content = (name) => crypto.createHash('sha256').update(name).digest('hex');
const image = (name) => ({ path: `/p/${name}`, name, width: 64, height: 48, content: content(name) });
const photoId = (name) => `photos.photo:${content(name)}`;
const libraryPhoto = (p) => ({
  id: p.id, image: p.image, favorite: p.favorite, folder: null, people: [...p.people].sort(), tags: [],
  captured_at: null, location: null, analysis: null,
});
const newPhoto = (name, people = [], favorite = false) =>
  ({ id: photoId(name), image: image(name), favorite, people: new Set(people) });

const cloneModel = (m) => ({
  photos: new Map([...m.photos].map(([id, p]) => [id, { ...p, people: new Set(p.people) }])),
  albums: new Map([...m.albums].map(([id, a]) => [id, { ...a, photo_ids: [...a.photo_ids] }])),
});
const asLibrary = (m) => ({
  photos: [...m.photos.values()].map(libraryPhoto),
  albums: [...m.albums.values()].map((a) => ({ id: a.id, name: a.name, photo_ids: a.photo_ids.filter((id) => m.photos.has(id)) })),
});

// What one peer did to its copy: the ids and person labels it added and removed.
const edits = () => ({ addedPhotos: new Set(), removedPhotos: new Set(), addedAlbums: new Set(), removedAlbums: new Set(), removedPeople: new Set() });
const pair = (id, person) => `${id}\u0000${person}`;

function randomModel(r, tag) {
  const m = { photos: new Map(), albums: new Map() };
  const n = r.pick(6);
  for (let i = 0; i < n; i++) {
    const p = newPhoto(`${tag}-${i}.jpg`, PEOPLE.filter(() => r.pick(3) === 0), r.pick(4) === 0);
    m.photos.set(p.id, p);
  }
  const ids = [...m.photos.keys()];
  for (let i = r.pick(3); i > 0; i--) {
    const id = `photos.album:${tag}-${i}`;
    m.albums.set(id, { id, name: `Album ${i}`, photo_ids: ids.filter(() => r.pick(2) === 0) });
  }
  return m;
}

// ---- The reference peer writing the layout.
const SUB_MAPS = ['photos', 'photo_core', 'photo_favorite', 'photo_folder', 'photo_people', 'photo_tags',
  'photo_captured_at', 'photo_analysis', 'photo_analysis_ocr', 'photo_analysis_vision', 'photo_location', 'albums',
  'removed_photos', 'removed_albums', 'metadata_folders', 'metadata_people', 'metadata_tags', 'metadata_objects',
  'metadata_pets'];

// A sub-map (list) of a library map, created when missing, as a writer that needs it would.
const sub = (lib, key) => { if (!lib[key]) lib[key] = {}; return lib[key]; };
const list = (lib, key) => { if (!lib[key]) lib[key] = []; return lib[key]; };

function writePhoto(lib, p) {
  sub(lib, 'photo_core')[p.id] = S(JSON.stringify(p.image));
  list(lib, 'photo_order').push(S(p.id));
  if (p.favorite) sub(lib, 'photo_favorite')[p.id] = S('true');
  if (p.people.size) sub(lib, 'photo_people')[p.id] = Object.fromEntries([...p.people].map((l) => [l, true]));
}

function writeAlbum(lib, a) {
  sub(lib, 'albums')[a.id] = { name: S(a.name), photo_ids: S(JSON.stringify(a.photo_ids)) };
  list(lib, 'album_order').push(S(a.id));
}

// A library map holding `m`: every sub-map when `complete`, otherwise only those its entries need
// (and, at random, an empty `photos` map), as an older writer or one that wrote no album leaves it.
function writeMap(d, m, complete, r) {
  d.photos_library = complete
    ? { ...Object.fromEntries(SUB_MAPS.map((k) => [k, {}])), photo_order: [], album_order: [] }
    : (r.pick(2) ? { photos: {} } : {});
  const lib = d.photos_library;
  for (const p of m.photos.values()) writePhoto(lib, p);
  for (const a of m.albums.values()) writeAlbum(lib, a);
}

const legacyText = (m) => S(JSON.stringify(asLibrary(m)));

// Splits a model between two writers by photograph; each album goes with one of them.
function splitModel(m, r) {
  const parts = [{ photos: new Map(), albums: new Map() }, { photos: new Map(), albums: new Map() }];
  for (const [id, p] of m.photos) parts[r.pick(2)].photos.set(id, p);
  for (const [id, a] of m.albums) parts[r.pick(2)].albums.set(id, a);
  return parts;
}

function baseDocument(layout, m, r) {
  const at = (doc, actor) => A.clone(doc, { actor });
  let doc = A.init({ actor: 'ba5e' });
  switch (layout) {
    case 'empty':
      return A.change(doc, { time: 1 }, (d) => { d.photos_edits = {}; });
    case 'legacy':
      return A.change(doc, { time: 1 }, (d) => { d.library = legacyText(m); });
    case 'current':
    case 'partial':
      return A.change(doc, { time: 1 }, (d) => writeMap(d, m, layout === 'current', r));
    case 'map+legacy': {
      const [inMap, inText] = splitModel(m, r);
      return A.change(doc, { time: 1 }, (d) => {
        writeMap(d, inMap, r.pick(2) === 0, r);
        d.library = legacyText(inText);
      });
    }
    case 'two-maps': {
      const [left, right] = splitModel(m, r);
      const l = A.change(at(doc, 'a1'), { time: 1 }, (d) => writeMap(d, left, r.pick(2) === 0, r));
      const rr = A.change(at(doc, 'a2'), { time: 1 }, (d) => writeMap(d, right, r.pick(2) === 0, r));
      return A.merge(l, rr);
    }
  }
  throw new Error(layout);
}

// Every concurrent value at `key` (the reference reports conflicts only when there are several).
const valuesAt = (obj, key) => (obj[key] === undefined ? [] : Object.values(A.getConflicts(obj, key) ?? { only: obj[key] }));
const libraryMaps = (doc) => valuesAt(doc, 'photos_library').length;

// The reference peer's edits. It keeps a single library map and writes into it, first moving in
// what a legacy text beside it holds; with no map, with several, or with only the legacy text, it
// first writes one map holding its whole library (a peer following the layout does the same).
function referenceEdits(base, model, r, tag) {
  const m = cloneModel(model);
  const did = edits();
  let doc = A.clone(base, { actor: 'ab01' });
  if (libraryMaps(doc) !== 1) {
    doc = A.change(doc, { time: 2 }, (d) => {
      writeMap(d, m, true, r);
      if (d.library !== undefined) delete d.library;
    });
  } else if (doc.library !== undefined) {
    doc = A.change(doc, { time: 2 }, (d) => {
      const lib = d.photos_library;
      for (const p of m.photos.values()) if (lib.photo_core?.[p.id] === undefined) writePhoto(lib, p);
      for (const a of m.albums.values()) if (lib.albums?.[a.id] === undefined) writeAlbum(lib, a);
      delete d.library;
    });
  }
  for (let step = 0, steps = 1 + r.pick(4); step < steps; step++) {
    const ids = [...m.photos.keys()];
    const kind = r.pick(7);
    doc = A.change(doc, { time: 3 + step }, (d) => {
      const lib = d.photos_library;
      if (kind === 0 || ids.length === 0) {
        const p = newPhoto(`${tag}-ref-${step}.jpg`, PEOPLE.filter(() => r.pick(3) === 0));
        writePhoto(lib, p);
        m.photos.set(p.id, p);
        did.addedPhotos.add(p.id);
      } else if (kind === 1) {
        const id = ids[r.pick(ids.length)];
        sub(lib, 'removed_photos')[id] = true;
        m.photos.delete(id);
        did.removedPhotos.add(id);
      } else if (kind === 2) {
        const p = m.photos.get(ids[r.pick(ids.length)]);
        p.favorite = !p.favorite;
        sub(lib, 'photo_favorite')[p.id] = S(String(p.favorite));
      } else if (kind === 3) {
        const p = m.photos.get(ids[r.pick(ids.length)]);
        const person = PEOPLE[r.pick(PEOPLE.length)];
        const people = sub(lib, 'photo_people');
        if (!people[p.id]) people[p.id] = {};
        people[p.id][person] = true;
        p.people.add(person);
      } else if (kind === 4) {
        const p = m.photos.get(ids[r.pick(ids.length)]);
        const person = [...p.people][0];
        if (person !== undefined && lib.photo_people?.[p.id]) {
          lib.photo_people[p.id][person] = false;
          p.people.delete(person);
          did.removedPeople.add(pair(p.id, person));
        }
      } else if (kind === 5) {
        const a = { id: `photos.album:${tag}-ref-${step}`, name: `Ref ${step}`, photo_ids: ids.filter(() => r.pick(2) === 0) };
        writeAlbum(lib, a);
        m.albums.set(a.id, a);
        did.addedAlbums.add(a.id);
      } else {
        const albums = [...m.albums.keys()];
        if (albums.length) {
          const id = albums[r.pick(albums.length)];
          sub(lib, 'removed_albums')[id] = true;
          m.albums.delete(id);
          did.removedAlbums.add(id);
        }
      }
    });
  }
  return { doc, model: m, did };
}

// Our edits, as photos actions, with what each does to our copy.
function ourActions(model, r, tag) {
  const m = cloneModel(model);
  const did = edits();
  const actions = [];
  const removePersonFrom = (p, person) => {
    if (p.people.delete(person)) did.removedPeople.add(pair(p.id, person));
  };
  for (let step = 0, steps = 1 + r.pick(4); step < steps; step++) {
    const ids = [...m.photos.keys()];
    const albums = [...m.albums.keys()];
    const kind = r.pick(8);
    if (kind === 0 || ids.length === 0) {
      const p = newPhoto(`${tag}-ours-${step}.jpg`);
      actions.push({ ImportPhoto: { photo: libraryPhoto(p) } });
      m.photos.set(p.id, p);
      did.addedPhotos.add(p.id);
    } else if (kind === 1) {
      const id = ids[r.pick(ids.length)];
      actions.push({ RemovePhoto: { photo_id: id } });
      m.photos.delete(id);
      for (const a of m.albums.values()) a.photo_ids = a.photo_ids.filter((x) => x !== id);
      did.removedPhotos.add(id);
    } else if (kind === 2) {
      const p = m.photos.get(ids[r.pick(ids.length)]);
      p.favorite = !p.favorite;
      actions.push({ SetFavorite: { photo_id: p.id, favorite: p.favorite } });
    } else if (kind === 3) {
      const person = PEOPLE[r.pick(PEOPLE.length)];
      const chosen = ids.filter(() => r.pick(2) === 0);
      actions.push({ SetPersonMembership: { person, photo_ids: chosen } });
      for (const p of m.photos.values()) {
        if (chosen.includes(p.id)) p.people.add(person);
        else removePersonFrom(p, person);
      }
    } else if (kind === 4) {
      const held = [...new Set([...m.photos.values()].flatMap((p) => [...p.people]))];
      if (held.length === 0) continue;
      const person = held[r.pick(held.length)];
      actions.push({ RemovePerson: { person } });
      for (const p of m.photos.values()) removePersonFrom(p, person);
    } else if (kind === 5) {
      const a = { id: `photos.album:${tag}-ours-${step}`, name: `Ours ${step}`, photo_ids: ids.filter(() => r.pick(2) === 0) };
      actions.push({ SaveAlbum: { id: a.id, name: a.name, photo_ids: a.photo_ids, create: true } });
      m.albums.set(a.id, a);
      did.addedAlbums.add(a.id);
    } else if (kind === 6 && albums.length) {
      const id = albums[r.pick(albums.length)];
      actions.push({ RemoveAlbum: { id } });
      m.albums.delete(id);
      did.removedAlbums.add(id);
    } else if (albums.length) {
      const a = m.albums.get(albums[r.pick(albums.length)]);
      a.photo_ids = ids.filter(() => r.pick(2) === 0);
      actions.push({ SetAlbumMembership: { album_id: a.id, photo_ids: a.photo_ids } });
    }
  }
  return { actions, model: m, did };
}

const read = (p) => JSON.parse(run('read', p)).library;
const saveDoc = (name, doc) => { const p = file(name); fs.writeFileSync(p, A.save(doc)); return p; };
const applyOurs = (inPath, actions, outPath) => {
  const actionsFile = `${outPath}.actions.json`;
  fs.writeFileSync(actionsFile, JSON.stringify(actions));
  return JSON.parse(run('apply', inPath, actionsFile, outPath, 'vesk-agent'));
};
const byId = (items) => new Map(items.map((x) => [x.id, x]));
const sortedIds = (items) => items.map((x) => x.id).sort();

// The library as the reference reads the one map our write left: the ids of its order lists
// without tombstoned ones, each with its image entry. Where two replicas each added a sub-map,
// the reference sees both among the key's conflicts and reads them together.
function referenceView(doc) {
  const lib = doc.photos_library;
  const all = (key) => valuesAt(lib, key);
  const has = (key, id) => all(key).some((m) => m[id] !== undefined);
  // Only the winning map is the document's own object; a conflicting one is read as it is.
  const marked = (key, id) => all(key).some((m) => m[id] === true) || (lib[key] !== undefined && valuesAt(lib[key], id).includes(true));
  const listed = (key) => [...new Set(all(key).flatMap((l) => plain(l)))];
  const photos = listed('photo_order').filter((id) => !marked('removed_photos', id) && has('photo_core', id));
  const albums = listed('album_order').filter((id) => !marked('removed_albums', id) && has('albums', id));
  return { photos: photos.sort(), albums: albums.sort() };
}

const r = rng(seed);
for (let n = 0; n < caseCount; n++) {
  const layout = LAYOUTS[n % LAYOUTS.length];
  const tag = `c${n}`;
  const what = `case ${n} (${layout}, seed ${seed})`;
  const model = layout === 'empty' ? { photos: new Map(), albums: new Map() } : randomModel(r, tag);
  const base = baseDocument(layout, model, r);
  const basePath = saveDoc(`${tag}-base.automerge`, base);
  const baseRead = read(basePath);
  expectEqual(`${what}: the layout reads as the library it holds`,
    { photos: sortedIds(baseRead.photos), albums: sortedIds(baseRead.albums) },
    { photos: [...model.photos.keys()].sort(), albums: [...model.albums.keys()].sort() });

  const ours = ourActions(model, r, tag);
  const oursPath = file(`${tag}-ours.automerge`);
  const outcomes = applyOurs(basePath, ours.actions, oursPath);
  expectEqual(`${what}: every action of ours applies`, outcomes, ours.actions.map(() => 'applied'));
  const ref = referenceEdits(base, model, r, tag);

  const oursDoc = A.load(fs.readFileSync(oursPath));
  const left = read(saveDoc(`${tag}-ours-merged.automerge`, A.merge(A.clone(oursDoc), ref.doc)));
  const right = read(saveDoc(`${tag}-ref-merged.automerge`, A.merge(A.clone(ref.doc), oursDoc)));
  expectEqual(`${what}: both replicas read the same library`, left, right);

  const merged = byId(left.photos);
  const mergedAlbums = byId(left.albums);
  for (const [side, other] of [[ours, ref], [ref, ours]]) {
    for (const p of side.model.photos.values()) {
      if (other.did.removedPhotos.has(p.id)) continue;
      const got = merged.get(p.id);
      expectEqual(`${what}: photograph ${p.image.name} kept`, got !== undefined, true);
      if (!got) continue;
      const lost = [...p.people].filter((person) => !other.did.removedPeople.has(pair(p.id, person)) && !got.people.includes(person));
      expectEqual(`${what}: people of ${p.image.name} kept`, lost, []);
    }
    for (const id of side.model.albums.keys()) {
      if (!other.did.removedAlbums.has(id)) expectEqual(`${what}: album ${id} kept`, mergedAlbums.has(id), true);
    }
  }
  const known = new Set([...model.photos.keys(), ...ours.did.addedPhotos, ...ref.did.addedPhotos]);
  const removed = new Set([...ours.did.removedPhotos, ...ref.did.removedPhotos]);
  expectEqual(`${what}: nothing invented, nothing removed comes back`,
    left.photos.filter((p) => !known.has(p.id) || removed.has(p.id)).map((p) => p.id), []);
  const knownAlbums = new Set([...model.albums.keys(), ...ours.did.addedAlbums, ...ref.did.addedAlbums]);
  const removedAlbums = new Set([...ours.did.removedAlbums, ...ref.did.removedAlbums]);
  expectEqual(`${what}: no album invented or revived`,
    left.albums.filter((a) => !knownAlbums.has(a.id) || removedAlbums.has(a.id)).map((a) => a.id), []);

  // Our next write on the merged replica: a favorite, or a new album when nothing is left to mark.
  const mergedPath = file(`${tag}-ours-merged.automerge`);
  const nextPath = file(`${tag}-next.automerge`);
  const target = left.photos[0];
  const next = target
    ? { SetFavorite: { photo_id: target.id, favorite: !target.favorite } }
    : { CreateAlbum: { id: `photos.album:${tag}-next`, name: 'Next' } };
  expectEqual(`${what}: the next write applies`, applyOurs(mergedPath, [next], nextPath), ['applied']);
  const after = read(nextPath);
  const expected = structuredClone(left);
  if (target) expected.photos[0].favorite = !target.favorite;
  else expected.albums.push({ id: `photos.album:${tag}-next`, name: 'Next', photo_ids: [] });
  // Labels are sets in the layout: a folded read lists them as met, a single map in byte order.
  const labelsSorted = (l) => ({ ...l, photos: l.photos.map((p) => ({ ...p, people: [...p.people].sort(), tags: [...p.tags].sort() })) });
  expectEqual(`${what}: the next write changes what it was asked to and nothing else`, labelsSorted(after), labelsSorted(expected));
  const nextDoc = A.load(fs.readFileSync(nextPath));
  expectEqual(`${what}: one library map after the next write`, libraryMaps(nextDoc), 1);
  expectEqual(`${what}: the reference finds every photograph and album in it`, referenceView(nextDoc),
    { photos: sortedIds(after.photos), albums: sortedIds(after.albums) });
}

finish(`photos convergence (${caseCount} cases, seed ${seed})`);
