// Reads a room's written photos document with the reference package and prints, as JSON, what the
// end-to-end tests check: each photograph in library order with its display name and favorite
// marker, the albums, and the actors that wrote changes (as text), in the order they first wrote.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import { plain } from './common.mjs';

const doc = A.load(fs.readFileSync(process.argv[2]));
const library = doc.photos_library ?? {};
// The layout keeps most values as JSON texts; an older album keeps its ids as a plain list.
const jsonText = (value, fallback) => {
  if (value === undefined || value === null) return fallback;
  const v = plain(value);
  return typeof v === 'string' ? JSON.parse(v) : v;
};

const removed = plain(library.removed_photos ?? {});
const photos = plain(library.photo_order ?? [])
  .filter((id) => removed[id] !== true)
  .map((id) => ({
    id,
    name: jsonText(library.photo_core?.[id], {}).name ?? null,
    favorite: jsonText(library.photo_favorite?.[id], false),
  }));

const albums = plain(library.album_order ?? []).map((id) => {
  const album = library.albums?.[id] ?? {};
  return { id, name: plain(album.name ?? null), photo_ids: jsonText(album.photo_ids, []) };
});

const actors = [];
for (const change of A.getAllChanges(doc).map(A.decodeChange)) {
  const name = Buffer.from(change.actor, 'hex').toString('utf8');
  if (!actors.includes(name)) actors.push(name);
}

process.stdout.write(JSON.stringify({ photos, albums, actors }));
