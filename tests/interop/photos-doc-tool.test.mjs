// `vesk-doc new --photos` and `vesk-doc show` on photos documents: what the tool writes loads in
// the reference package in the library layout, what the reference adds shows up, and bad
// descriptions are refused without writing a file.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { expectEqual, finish, tmpdir, plain } from './common.mjs';

const tool = process.argv[2];
const run = (...args) => spawnSync(tool, args, { encoding: 'utf8' });
const file = (name) => path.join(tmpdir, name);
const A_ID = 'photos.photo:path:/p/a.jpg';
const image = { path: '/p/a.jpg', name: 'a.jpg', width: 4, height: 3, content: null };

fs.writeFileSync(file('lib.json'), JSON.stringify({
  photos: [{ id: A_ID, image, favorite: true, folder: 'Trips', people: ['Ann'], tags: ['sea'], unknown: 1 }],
  albums: [{ id: 'photos.album:trip', name: 'Trip', photo_ids: [A_ID] }],
  image,
  edits: { crop: { x: 0, y: 0, w: 0.5, h: 1 }, rotate_quarters: 1 },
}));
const made = file('made.automerge');
expectEqual('new exit status', run('new', '--photos', file('lib.json'), '-o', made, '--actor', 'cpp-writer').status, 0);

const doc = A.load(fs.readFileSync(made));
const lib = doc.photos_library;
expectEqual('order', plain(lib.photo_order), [A_ID]);
expectEqual('favorite entry', plain(lib.photo_favorite[A_ID]), 'true');
expectEqual('people map', plain(lib.photo_people[A_ID]), { Ann: true });
expectEqual('open image', JSON.parse(plain(doc.image)), image);
expectEqual('edits', [JSON.parse(plain(doc.photos_edits.crop)), plain(doc.photos_edits.rotate_quarters)],
  [{ x: 0, y: 0, w: 0.5, h: 1 }, '1']);

// The reference adds a tag; show reads it with the rest.
const edited = A.change(A.clone(doc, { actor: 'ab01' }), { time: 1 }, (d) => { d.photos_library.photo_tags[A_ID].sun = true; });
fs.writeFileSync(file('edited.automerge'), A.save(edited));
const shown = run('show', file('edited.automerge'));
expectEqual('show exit status', shown.status, 0);
const view = JSON.parse(shown.stdout);
expectEqual('shown photographs', view.photos.map((p) => [p.id, p.favorite, p.folder, p.people, p.tags]),
  [[A_ID, true, 'Trips', ['Ann'], ['sea', 'sun']]]);
expectEqual('shown albums', view.albums, [{ id: 'photos.album:trip', name: 'Trip', photo_ids: [A_ID] }]);
expectEqual('shown image and edits', [view.image, view.edits.rotate_quarters], [image, 1]);
expectEqual('shown label indexes', Object.fromEntries(Object.entries(view.labels).map(([k, v]) => [k, v.map((e) => [e.label, e.count])])),
  { folders: [['Trips', 1]], people: [['Ann', 1]], tags: [['sea', 1]], objects: [], pets: [] });

// Refusals: nothing is written.
const bad = [
  ['not JSON', '{"photos": ['],
  ['photo without image', JSON.stringify({ photos: [{ id: 'x' }] })],
  ['invalid crop', JSON.stringify({ edits: { crop: { x: 0.5, y: 0, w: 0.6, h: 1 }, rotate_quarters: 0 } })],
  ['not an object', '[1, 2]'],
];
for (const [what, text] of bad) {
  fs.writeFileSync(file('bad.json'), text);
  const out = file(`bad-${what.replace(/ /g, '-')}.automerge`);
  const r = run('new', '--photos', file('bad.json'), '-o', out);
  expectEqual(`${what}: exit status`, r.status, 1);
  expectEqual(`${what}: nothing written`, fs.existsSync(out), false);
}
expectEqual('--photos with --markdown is a usage error', run('new', '--photos', file('lib.json'), '--markdown', 'x.md', '-o', file('u')).status, 2);

finish('vesk-doc photos');
