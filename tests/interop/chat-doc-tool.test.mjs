// `vesk-doc new --chat` and `vesk-doc show` on chat documents, run as a person runs them: what the
// tool writes loads in the reference package in the chat layout, what the reference then adds
// (a reaction, a pin, an agent's work record in the older stored form) is shown with the rest,
// usage errors exit 2, and a broken description is refused with a message naming what is wrong,
// writing nothing.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawnSync } from 'node:child_process';
import { expectEqual, finish, tmpdir, plain } from './common.mjs';

const tool = process.argv[2];
const run = (...args) => spawnSync(tool, args, { encoding: 'utf8' });
const file = (name) => path.join(tmpdir, name);
const S = (text) => new A.ImmutableString(text);
const readWithReference = (p) => {
  const reader = fileURLToPath(new URL('./read-chat-document.mjs', import.meta.url));
  const r = spawnSync(process.execPath, [reader, p], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`the reference cannot read ${p}: ${r.stderr}`);
  return JSON.parse(r.stdout);
};

const BLOB = '0f'.repeat(32);
const description = {
  workspaces: [{ id: 'w1', name: 'Team', glyph: 'T', color_idx: 3, order: 0 }],
  categories: [{ id: 'cat_a', workspace: 'w1', name: 'Work', order: 0, collapsed: false }],
  channels: [
    { id: 'general', workspace: 'w1', category: 'cat_a', name: 'general', topic: 'all of us', kind: 'text', order: 0 },
    { id: 'lounge', workspace: 'w1', category: 'cat_a', name: 'lounge', kind: 'voice', order: 1 },
  ],
  people: [{ id: 'ann', name: 'Ann', initials: 'A' }, { id: 'claude', name: 'Claude', agent: true }],
  messages: [
    { channel: 'general', id: 'm1', author: 'ann', ts: 1700000000, text: 'hello @Claude',
      mentions: [{ user: 'claude', start: 6, len: 7, is_agent: true }] },
    { channel: 'general', id: 'm2', author: 'claude', ts: 1700000060, text: 'hi Ann', parent: 'm1',
      attachment: { Image: { name: 'wave.png', blob: BLOB, w: 32, h: 16 } } },
  ],
};
fs.writeFileSync(file('chat.json'), JSON.stringify(description));
const made = file('made.automerge');
const created = run('new', '--chat', file('chat.json'), '-o', made, '--actor', 'cpp-writer');
expectEqual('new exit status', [created.status, created.stderr], [0, '']);

// ---- What the reference reads of the written document.
const read = readWithReference(made);
expectEqual('seeded', read.seeded, true);
expectEqual('channels', read.channels, {
  general: { workspace: 'w1', category: 'cat_a', name: 'general', topic: 'all of us', kind: 'text', order: 0 },
  lounge: { workspace: 'w1', category: 'cat_a', name: 'lounge', kind: 'voice', order: 1 },
});
expectEqual('posted in order', read.messages.general.map((m) => [m.id, m.author, m.ts, m.text, m.parent ?? null]),
  [['m1', 'ann', 1700000000, 'hello @Claude', null], ['m2', 'claude', 1700000060, 'hi Ann', 'm1']]);
expectEqual('a mention', read.messages.general[0].mentions, [{ user: 'claude', start: 6, len: 7, agent: true }]);
expectEqual('an attachment', read.messages.general[1].attachment, { kind: 'image', name: 'wave.png', blob: BLOB, w: 32, h: 16 });
const doc = A.load(fs.readFileSync(made));
expectEqual('names are plain strings, texts collaborative',
  [doc.channels.general.name instanceof A.ImmutableString, doc.users.ann.name instanceof A.ImmutableString,
    typeof doc.messages.general[0].text],
  [true, true, 'string']);
expectEqual('the writer', A.decodeChange(A.getAllChanges(doc)[0]).actor, Buffer.from('cpp-writer').toString('hex'));

// ---- The reference reacts, pins and records an agent's work the way older documents kept it.
const edited = A.change(A.clone(doc, { actor: 'ab01' }), { time: 1 }, (d) => {
  const [first, second] = d.messages.general;
  first.reactions.push({ emoji: S('👍'), user: S('claude') });
  first.pinned = true;
  second.work = {
    state: { kind: S('done'), did: S('answered') },
    since: 1700000100,
    trace: { '00000007': { present: true, sequence: 0, resource: S('chat.channel:general'), label: S('Post message'), outcome: S('applied') } },
  };
});
fs.writeFileSync(file('edited.automerge'), A.save(edited));
const shown = run('show', file('edited.automerge'));
expectEqual('show exit status', [shown.status, shown.stderr], [0, '']);
const view = JSON.parse(shown.stdout);
expectEqual('shown workspaces and categories', [view.workspaces.map((w) => [w.id, w.name]), view.categories.map((c) => [c.id, c.name, c.collapsed])],
  [[['w1', 'Team']], [['cat_a', 'Work', false]]]);
expectEqual('shown channels', view.channels.map((c) => [c.id, c.name, c.kind, c.messages.length]),
  [['general', 'general', 'text', 2], ['lounge', 'lounge', 'voice', 0]]);
const [s1, s2] = view.channels[0].messages;
expectEqual('the first message with its reaction and pin',
  [s1.id, s1.author, s1.text, s1.edited, s1.pinned, s1.reactions, s1.work],
  ['m1', 'ann', 'hello @Claude', false, true, [{ emoji: '👍', user: 'claude' }], null]);
expectEqual('the reply with its work record', [s2.id, s2.parent, s2.pinned, s2.work], ['m2', 'm1', false, {
  state: { state: 'done', did: 'answered' }, since: 1700000100, reasoning: null,
  trace: [{ id: 'legacy_step_00000007', sequence: 0, resource: 'chat.channel:general', label: 'Post message', outcome: { outcome: 'applied' } }],
}]);
expectEqual('shown people', view.people, [{ id: 'ann', name: 'Ann', agent: false }, { id: 'claude', name: 'Claude', agent: true }]);

// ---- Usage errors: exit 2, and no document is written.
const usage = [
  ['--chat without its file', ['new', '--chat']],
  ['--chat without -o', ['new', '--chat', file('chat.json')]],
  ['--chat with --markdown', ['new', '--chat', file('chat.json'), '--markdown', file('x.md'), '-o', file('u1')]],
  ['--chat with --photos', ['new', '--chat', file('chat.json'), '--photos', file('p.json'), '-o', file('u2')]],
  ['--chat twice', ['new', '--chat', file('chat.json'), '--chat', file('chat.json'), '-o', file('u3')]],
  ['show without a file', ['show']],
  ['show with two files', ['show', made, made]],
];
for (const [what, args] of usage) {
  const r = run(...args);
  expectEqual(`${what}: exit status`, r.status, 2);
  expectEqual(`${what}: says why`, r.stderr.length > 0, true);
}
expectEqual('usage errors write nothing', ['u1', 'u2', 'u3'].map((n) => fs.existsSync(file(n))), [false, false, false]);

// ---- Broken descriptions: exit 1, a message naming the file and the fault, nothing written, and a
// document already at the output path is left as it was.
const channel = { id: 'general', workspace: 'w1', name: 'general', kind: 'text' };
const post = (extra) => ({ channel: 'general', id: 'mx', author: 'ann', ts: 1, text: 'x', ...extra });
const broken = [
  ['not JSON', '{"channels": [', 'parse'],
  ['a duplicate member', '{"channels": [], "channels": []}', 'duplicate field `channels`'],
  ['not an object', '[1, 2]', 'JSON object'],
  ['channels not a list', { channels: { general: channel } }, 'channels: expected a list'],
  ['a channel that is not an object', { channels: ['general'] }, 'channels[0]'],
  ['an id with a dot', { channels: [{ ...channel, id: 'gen.eral' }] }, 'channels[0]'],
  ['an id of 129 bytes', { people: [{ id: 'p'.repeat(129), name: 'P' }] }, 'people[0]'],
  ['a name that is a number', { channels: [{ ...channel, name: 5 }] }, '"name"'],
  ['an order that is a text', { categories: [{ id: 'c', workspace: 'w1', name: 'C', order: '1' }] }, '"order"'],
  ['a message in no channel', { channels: [channel], messages: [post({ channel: 'nope' })] }, 'messages[0]'],
  ['a message id used twice', { channels: [channel], messages: [post(), post()] }, 'messages[1]'],
  ['a reply to a reply', { channels: [channel], messages: [post({ id: 'a' }), post({ id: 'b', parent: 'a' }), post({ id: 'c', parent: 'b' })] }, 'messages[2]'],
  ['a text of 65,537 bytes', { channels: [channel], messages: [post({ text: 'x'.repeat(65537) })] }, 'messages[0]'],
  ['an image 16,385 wide', { channels: [channel], messages: [post({ attachment: { Image: { name: 'i.png', blob: BLOB, w: 16385, h: 1 } } })] }, 'messages[0]'],
  ['a message without text', { channels: [channel], messages: [{ channel: 'general', id: 'm' }] }, 'messages[0]'],
];
const kept = Buffer.from('a document that must stay');
for (const [what, content, says] of broken) {
  const input = file(`broken-${what.replace(/\W/g, '-')}.json`);
  fs.writeFileSync(input, typeof content === 'string' ? content : JSON.stringify(content));
  const fresh = file(`fresh-${what.replace(/\W/g, '-')}.automerge`);
  const r = run('new', '--chat', input, '-o', fresh);
  expectEqual(`${what}: exit status`, r.status, 1);
  expectEqual(`${what}: the message names the file and "${says}"`, r.stderr.includes(input) && r.stderr.includes(says), true);
  expectEqual(`${what}: nothing written`, [fs.existsSync(fresh), fs.existsSync(`${fresh}.partial`)], [false, false]);
  const existing = file('existing.automerge');
  fs.writeFileSync(existing, kept);
  expectEqual(`${what}: exit status over an existing file`, run('new', '--chat', input, '-o', existing).status, 1);
  expectEqual(`${what}: the existing file is unchanged`, fs.readFileSync(existing).equals(kept), true);
}
const absent = file('no-such-description.json');
const missing = run('new', '--chat', absent, '-o', file('never.automerge'));
expectEqual('a description that cannot be read: exit status', missing.status, 1);
expectEqual('a description that cannot be read: named', missing.stderr.includes(absent), true);
expectEqual('a description that cannot be read: nothing written', fs.existsSync(file('never.automerge')), false);

finish('vesk-doc chat');
