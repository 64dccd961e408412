// The chat document between the reference package and the agent's chat adapter: a document the
// reference writes in the chat layout (channels, messages with a reply and a reaction, people, a
// call, read counts, drafts) is claimed as chat and catalogued by the adapter, and each chat
// action, applied through the decoder the adapter registers, reads back in the reference as the
// layout says: which keys, which kinds (str scalar or text object, int, bool, map, list), and
// nothing of what it did not touch.
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { expectEqual, finish, tmpdir, plain } from './common.mjs';

const driver = process.argv[2];
const run = (...args) => execFileSync(driver, args, { encoding: 'utf8' });
const file = (name) => path.join(tmpdir, name);
const S = (text) => new A.ImmutableString(text);
const load = (p) => A.load(fs.readFileSync(p));

// A stored value's kind as the layout names it.
const kindOf = (v) => {
  if (v === undefined) return 'absent';
  if (v === null) return 'null';
  if (v instanceof A.ImmutableString) return 'str';
  if (typeof v === 'string') return 'text';
  if (typeof v === 'boolean') return 'bool';
  if (typeof v === 'number') return Number.isInteger(v) ? 'int' : 'float';
  return Array.isArray(v) ? 'list' : 'map';
};
const kinds = (obj) => Object.fromEntries(Object.keys(obj).sort().map((k) => [k, kindOf(obj[k])]));
const lastChangeOps = (doc) => A.decodeChange(A.getAllChanges(doc).at(-1)).ops;

const BLOB = 'ab'.repeat(32);
const SINCE = 1700000300;

// ---- The document, written by the reference as the chat application seeds it.
const channel = (name, order, extra = {}) => ({
  workspace: S('w1'), category: S('cat_work'), name: S(name), topic: S(''), kind: S('text'), order, archived: false, ...extra,
});
const message = (id, author, ts, text, extra = {}) => ({
  id: S(id), author: S(author), ts, text, edited: false, history: [], reactions: [], mentions: [], ...extra,
});
const person = (name, agent = false) => ({ name: S(name), initials: S(name[0]), color_idx: 1, status: S('online'), agent });
const seed = (seeded) => (d) => {
  if (seeded !== undefined) d.seeded = seeded;
  d.workspaces = { w1: { name: S('Team'), glyph: S('T'), color_idx: 2, order: 0 } };
  d.categories = {
    cat_work: { workspace: S('w1'), name: S('Work'), order: 0, collapsed: false },
    cat_old: { workspace: S('w1'), name: S('Old'), order: 1, collapsed: true },
  };
  d.channels = { general: channel('general', 0), random: channel('random', 1, { archived: true }), lounge: channel('lounge', 2, { kind: S('voice') }) };
  d.messages = {
    general: [
      message('m1', 'ann', 1700000000, 'hello team', { reactions: [{ emoji: S('👍'), user: S('bob') }] }),
      message('m2', 'bob', 1700000060, 'hi ann', { parent: S('m1') }),
    ],
    random: [],
    lounge: [],
  };
  d.users = { ann: person('Ann'), bob: person('Bob'), claude: person('Claude', true) };
  d.voice = { lounge: { bob: { talking: false, muted: false, deafened: false, audio_only: false, sharing: false, ticket: S('t-1') } } };
  d.read = { ann: { general: 1 } };
  d.drafts = { lounge: { bob: S('half a thought') } };
};
const write = (name, seeded) => {
  const out = file(name);
  fs.writeFileSync(out, A.save(A.change(A.init({ actor: 'ab01' }), { time: 1 }, seed(seeded))));
  return out;
};
const baseFile = write('base.automerge', true);
const base = load(baseFile);

// ---- Claim: only a boolean true `seeded` makes a chat document.
for (const [what, seeded] of [['seeded the string "true"', S('true')], ['seeded the number 1', 1], ['no seeded', undefined]]) {
  const shown = JSON.parse(run('catalogue', write(`unclaimed-${what.replace(/\W/g, '-')}.automerge`, seeded), 'x'));
  expectEqual(`${what}: not claimed as chat`, shown.claimed_by === 'chat', false);
}

// ---- The catalogue of the seeded document, as the agent sees it (a view of nobody in particular).
const catalogue = JSON.parse(run('catalogue', baseFile, 'thanks @Bob'));
expectEqual('claimed as chat', catalogue.claimed_by, 'chat');
const flat = [];
const walk = (r, depth) => {
  flat.push([depth, r.id, r.kind, r.label, r.actions.map((a) => a.id)]);
  r.children.forEach((c) => walk(c, depth + 1));
};
catalogue.resources.forEach((r) => walk(r, 0));
const channelActions = (archive) => ['open', 'post', 'attach', 'rename', archive, 'mark-read', 'delete'];
expectEqual('the resource tree', flat, [
  [0, 'chat.workspace:w1', 'chat.workspace', 'Workspace', ['open', 'new-channel', 'new-category']],
  [1, 'chat.channel:general', 'chat.channel', 'general', channelActions('archive')],
  [1, 'chat.channel:random', 'chat.channel', 'random', channelActions('unarchive')],
  [1, 'chat.channel:lounge', 'chat.channel', 'lounge', channelActions('archive')],
  [2, 'chat.call:lounge', 'chat.call', 'Call: lounge', ['open', 'join']],
  [1, 'chat.category:cat_work', 'chat.category', 'Work', ['open', 'rename', 'collapse', 'delete']],
  [1, 'chat.category:cat_old', 'chat.category', 'Old', ['open', 'rename', 'expand', 'delete']],
  [0, 'chat.people', 'chat.people', 'People', []],
  [1, 'chat.person:ann', 'chat.person', 'Ann', ['open']],
  [1, 'chat.person:bob', 'chat.person', 'Bob', ['open']],
  [1, 'chat.person:claude', 'chat.person', 'Claude', ['open']],
]);
const find = (id) => {
  const stack = [...catalogue.resources];
  while (stack.length) {
    const r = stack.pop();
    if (r.id === id) return r;
    stack.push(...r.children);
  }
  throw new Error(`the catalogue has no resource ${id}`);
};
const general = find('chat.channel:general');
const action = (resource, id) => {
  const found = resource.actions.find((a) => a.id === id);
  if (!found) throw new Error(`${resource.id} has no action ${id}`);
  return found;
};
expectEqual('channel action labels and destructive marks', general.actions.map((a) => [a.label, a.destructive]), [
  ['Open conversation', false], ['Post message', false], ['Attach file', false], ['Rename channel', false],
  ['Archive channel', false], ['Mark as read', false], ['Delete channel', true],
]);
expectEqual('post takes the message as `value`', action(general, 'post').parameters.map((p) => [p.name, p.description, p.required, p.placeholder]),
  [['value', 'Message', true, 'type a message…']]);
const post = action(general, 'post').built;
expectEqual('post builds a chat action', post.kind, 'chat.action');
const sent = post.value.SendMessage;
expectEqual('the posted message', [sent.channel, sent.author, sent.text, sent.mentions.map((m) => m.user)],
  ['general', '', 'thanks @Bob', ['bob']]);
expectEqual('its fresh id', /^m_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(sent.id), true);
// Only m1 is a top-level message: m2 answers it.
expectEqual('mark-read counts the top-level messages the reference wrote', action(general, 'mark-read').built,
  { kind: 'chat.action', value: { MarkRead: { channel: 'general', user: '', count: 1 } } });
expectEqual('unarchive clears the flag', action(find('chat.channel:random'), 'unarchive').built.value,
  { ArchiveChannel: { id: 'random', archived: false } });
expectEqual('open is the application\'s own operation', action(general, 'open').built,
  { kind: 'chat.operation', value: { OpenChannel: { workspace: 'w1', channel: 'general' } } });
expectEqual('expand a collapsed category', action(find('chat.category:cat_old'), 'expand').built.value,
  { SetCategoryCollapsed: { id: 'cat_old', collapsed: false } });

// ---- Each variant applied to its own copy of the seeded document, read back by the reference.
const messages = (d, ch) => d.messages[ch].map((m) => plain(m.id));
const m1 = (d) => d.messages.general[0];
const call = (d, who) => plain(d.voice.lounge[who]);
const untouched = (d) => A.getAllChanges(d).length === A.getAllChanges(base).length && messages(d, 'general').join() === 'm1,m2';
const rows = [
  {
    action: { SendMessage: {
      channel: 'general', id: 'm3', author: 'claude', ts: 1700000120, text: 'on it @Ann', parent: 'm1',
      attachment: { File: { name: 'notes.txt', blob: BLOB, size: 12 } },
      mentions: [{ user: 'ann', start: 6, len: 4, is_agent: false }],
      reference: { kind: 'word_processor.document', id: 'doc-1', label: 'Notes', span: { start: 0, end: 5, unit: 'Chars' } },
    } },
    read: (d) => {
      const m = d.messages.general[2];
      return {
        order: messages(d, 'general'),
        kinds: kinds(m),
        fields: [plain(m.id), plain(m.author), m.ts, plain(m.parent), m.text, m.edited, plain(m.history), plain(m.reactions)],
        ts: lastChangeOps(d).find((op) => op.key === 'ts').datatype,
        mentions: plain(m.mentions),
        mentionKinds: kinds(m.mentions[0]),
        attachment: plain(m.attachment),
        attachmentKinds: kinds(m.attachment),
        reference: JSON.parse(plain(m.reference)),
      };
    },
    want: {
      order: ['m1', 'm2', 'm3'],
      kinds: { attachment: 'map', author: 'str', edited: 'bool', history: 'list', id: 'str', mentions: 'list', parent: 'str',
        reactions: 'list', reference: 'str', text: 'text', ts: 'int' },
      fields: ['m3', 'claude', 1700000120, 'm1', 'on it @Ann', false, [], []],
      ts: 'int',
      mentions: [{ user: 'ann', start: 6, len: 4, agent: false }],
      mentionKinds: { agent: 'bool', len: 'int', start: 'int', user: 'str' },
      attachment: { kind: 'file', name: 'notes.txt', blob: BLOB, size: 12 },
      attachmentKinds: { blob: 'str', kind: 'str', name: 'str', size: 'int' },
      reference: { kind: 'word_processor.document', id: 'doc-1', label: 'Notes', span: { start: 0, end: 5, unit: 'Chars' } },
    },
  },
  // Refused posts: a reply to a reply, and an id the reference already used; nothing is written.
  {
    action: { SendMessage: { channel: 'general', id: 'm4', author: 'ann', ts: 1, text: 'deep', parent: 'm2', mentions: [] } },
    read: untouched, want: true,
  },
  {
    action: { SendMessage: { channel: 'general', id: 'm1', author: 'ann', ts: 1, text: 'again', mentions: [] } },
    read: untouched, want: true,
  },
  {
    action: { EditMessage: { channel: 'general', id: 'm1', text: 'hello whole team', ts: 1700000200 } },
    read: (d) => {
      const ops = lastChangeOps(d);
      return {
        text: m1(d).text, edited: m1(d).edited, history: plain(m1(d).history), historyKinds: kinds(m1(d).history[0]),
        // A diff-based splice inserts "whole " and deletes nothing.
        inserted: ops.filter((op) => op.action === 'set' && op.insert).map((op) => op.value).join(''),
        deleted: ops.filter((op) => op.action === 'del').length,
      };
    },
    want: { text: 'hello whole team', edited: true, history: [{ ts: 1700000200, text: 'hello team' }],
      historyKinds: { text: 'str', ts: 'int' }, inserted: 'whole ', deleted: 0 },
  },
  { action: { DeleteMessage: { channel: 'general', id: 'm2' } }, read: (d) => messages(d, 'general'), want: ['m1'] },
  {
    action: { AddReaction: { channel: 'general', msg: 'm1', emoji: '🎉', user: 'ann' } },
    read: (d) => [plain(m1(d).reactions), kinds(m1(d).reactions[1])],
    want: [[{ emoji: '👍', user: 'bob' }, { emoji: '🎉', user: 'ann' }], { emoji: 'str', user: 'str' }],
  },
  { action: { RemoveReaction: { channel: 'general', msg: 'm1', emoji: '👍', user: 'bob' } }, read: (d) => plain(m1(d).reactions), want: [] },
  { action: { PinMessage: { channel: 'general', msg: 'm1', pinned: true } }, read: (d) => [m1(d).pinned, kindOf(m1(d).pinned)], want: [true, 'bool'] },
  {
    action: { CreateChannel: { workspace: 'w1', category: 'cat_work', id: 'c_new', name: 'design', kind: 'Voice' } },
    read: (d) => {
      const { order, ...rest } = plain(d.channels.c_new);
      return [rest, kinds(d.channels.c_new), Object.keys(d.channels)];
    },
    want: [{ workspace: 'w1', category: 'cat_work', name: 'design', topic: '', kind: 'voice' },
      { category: 'str', kind: 'str', name: 'str', order: 'int', topic: 'str', workspace: 'str' },
      ['c_new', 'general', 'lounge', 'random']],
  },
  {
    action: { CreateCategory: { workspace: 'w1', id: 'cat_new', name: 'Later' } },
    read: (d) => {
      const { order, ...rest } = plain(d.categories.cat_new);
      return [rest, kinds(d.categories.cat_new)];
    },
    want: [{ workspace: 'w1', name: 'Later', collapsed: false }, { collapsed: 'bool', name: 'str', order: 'int', workspace: 'str' }],
  },
  { action: { RenameCategory: { id: 'cat_work', name: 'Current' } }, read: (d) => [plain(d.categories.cat_work.name), kindOf(d.categories.cat_work.name)], want: ['Current', 'str'] },
  { action: { DeleteCategory: { id: 'cat_old' } }, read: (d) => Object.keys(d.categories), want: ['cat_work'] },
  { action: { SetCategoryCollapsed: { id: 'cat_old', collapsed: false } }, read: (d) => d.categories.cat_old.collapsed, want: false },
  {
    action: { ReorderChannel: { id: 'random', up: true } },
    read: (d) => Object.fromEntries(Object.entries(d.channels).map(([id, c]) => [id, c.order])),
    want: { general: 1, random: 0, lounge: 2 },
  },
  { action: { RenameChannel: { id: 'general', name: 'announcements' } }, read: (d) => [plain(d.channels.general.name), kindOf(d.channels.general.name)], want: ['announcements', 'str'] },
  {
    action: { DeleteChannel: { id: 'lounge' } },
    read: (d) => ['channels', 'messages', 'voice', 'drafts'].map((k) => Object.keys(d[k])),
    want: [['general', 'random'], ['general', 'random'], [], []],
  },
  { action: { ArchiveChannel: { id: 'general', archived: true } }, read: (d) => d.channels.general.archived, want: true },
  {
    action: { MarkRead: { channel: 'general', user: 'bob', count: 1 } },
    read: (d) => [plain(d.read), kindOf(d.read.bob.general)],
    want: [{ ann: { general: 1 }, bob: { general: 1 } }, 'int'],
  },
  {
    action: { SetAgentWork: { channel: 'general', msg: 'm1', say: 'working on it', work: {
      state: { state: 'doing', did: 'posting', about: 'general' }, since: SINCE, reasoning: { route: 'floor', why: 'keywords' },
      trace: [{ id: 's1', sequence: 0, resource: 'chat.channel:general', label: 'Post message', outcome: { outcome: 'applied' } }],
    } } },
    read: (d) => {
      const work = m1(d).work;
      const step = work.trace.s1;
      return {
        kinds: [kinds(work), kinds(work.reasoning), kinds(step)],
        transition: JSON.parse(plain(work.transition)),
        reasoning: [work.reasoning.present, JSON.parse(plain(work.reasoning.reasoning))],
        step: { ...plain(step), outcome: JSON.parse(plain(step.outcome)) },
        text: m1(d).text,
      };
    },
    want: {
      kinds: [{ reasoning: 'map', trace: 'map', transition: 'str' }, { present: 'bool', reasoning: 'str' },
        { label: 'str', outcome: 'str', present: 'bool', resource: 'str', sequence: 'int' }],
      transition: { state: { state: 'doing', did: 'posting', about: 'general' }, since: SINCE },
      reasoning: [true, { route: 'floor', why: 'keywords' }],
      step: { present: true, sequence: 0, resource: 'chat.channel:general', label: 'Post message', outcome: { outcome: 'applied' } },
      text: 'working on it',
    },
  },
  {
    action: { JoinCall: { channel: 'lounge', user: 'ann' } },
    read: (d) => [Object.keys(d.voice.lounge), ['talking', 'muted', 'deafened', 'audio_only'].map((k) => [d.voice.lounge.ann[k], kindOf(d.voice.lounge.ann[k])])],
    want: [['ann', 'bob'], [[false, 'bool'], [false, 'bool'], [false, 'bool'], [false, 'bool']]],
  },
  // Read marks and calls on a channel that does not exist, calls on a text channel: nothing is written.
  { action: { MarkRead: { channel: 'nowhere', user: 'bob', count: 1 } }, read: untouched, want: true },
  { action: { JoinCall: { channel: 'general', user: 'ann' } }, read: untouched, want: true },
  { action: { JoinCall: { channel: 'nowhere', user: 'ann' } }, read: untouched, want: true },
  { action: { SetCallState: { channel: 'general', user: 'ann', talking: true, muted: false, deafened: false, audio_only: false } }, read: untouched, want: true },
  { action: { LeaveCall: { channel: 'lounge', user: 'bob' } }, read: (d) => Object.keys(d.voice.lounge), want: [] },
  {
    action: { SetCallState: { channel: 'lounge', user: 'bob', talking: true, muted: false, deafened: true, audio_only: false } },
    read: (d) => call(d, 'bob'),
    want: { talking: true, muted: false, deafened: true, audio_only: false, sharing: false, ticket: 't-1' },
  },
  { action: { SetScreenShare: { channel: 'lounge', user: 'bob', sharing: true } }, read: (d) => call(d, 'bob').sharing, want: true },
  {
    action: { SetCallTicket: { channel: 'lounge', user: 'bob', ticket: 't-2' } },
    read: (d) => [plain(d.voice.lounge.bob.ticket), kindOf(d.voice.lounge.bob.ticket)],
    want: ['t-2', 'str'],
  },
];

// Every variant has its row.
const variants = new Set(rows.map((r) => Object.keys(r.action)[0]));
expectEqual('variants covered', variants.size, 22);

fs.writeFileSync(file('actions.json'), JSON.stringify(rows.map((r) => r.action)));
const outcomes = JSON.parse(run('apply', baseFile, file('actions.json'), file('applied'), 'Claude#chat'));
rows.forEach((row, i) => {
  const name = `${Object.keys(row.action)[0]} #${i}`;
  expectEqual(`${name}: applied`, outcomes[i], 'applied');
  if (outcomes[i] !== 'applied') return;
  const doc = load(file(`applied-${i}.automerge`));
  expectEqual(name, row.read(doc), row.want);
  // Whatever the action wrote, the reference still reads a chat document.
  expectEqual(`${name}: still seeded`, doc.seeded, true);
});

// A text that is not a chat action is refused by the decoder, naming the kind.
fs.writeFileSync(file('bad.json'), JSON.stringify([{ DeleteCategory: 'cat_old' }, { Frobnicate: {} }]));
const refused = JSON.parse(run('apply', baseFile, file('bad.json'), file('bad'), 'Claude#chat'));
expectEqual('undecodable actions are refused', refused.map((r) => r !== 'applied'), [true, true]);
expectEqual('and nothing is written for them', [0, 1].map((i) => fs.existsSync(file(`bad-${i}.automerge`))), [false, false]);

finish('chat interop');
