// Convergence of the chat document with the reference package as the other peer: seeded random
// chat documents, written by the reference as the chat application keeps them; the agent's chat
// adapter applies random chat actions (through the decoder it registers) while the reference makes
// random concurrent edits of its own; then each side merges the other's document. Both must hold
// the same document (same heads, same state) and read it alike (the adapter's readers against the
// same reading done here), and nothing either side held may be lost: every channel, category,
// person, message, reaction, call member and read count that either side had is still there unless
// the other side deleted it (or the channel it belongs to).
//
//   node chat-convergence.test.mjs DRIVER [CASES] [SEED]
import * as A from '@automerge/automerge';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { expectEqual, finish, tmpdir, plain, rng } from './common.mjs';

const driver = process.argv[2];
const cases = Number(process.argv[3] ?? 40);
const firstSeed = Number(process.argv[4] ?? 1);
const run = (...args) => JSON.parse(execFileSync(driver, args, { encoding: 'utf8' }));
const file = (name) => path.join(tmpdir, name);
const S = (text) => new A.ImmutableString(text);

const WORDS = ['hello', 'team', 'Straße', 'ﬁsh', 'draft', 'noon', '👍', 'ok', 'look', '@Ann', '@bob', 'é'];
const EMOJI = ['👍', '🎉', '👀', '✅'];
const PEOPLE = ['ann', 'bob', 'cai', 'claude'];

function random(seed) {
  const r = rng(seed);
  const pick = (list) => list[r.pick(list.length)];
  const chance = (p) => r.next() < p;
  const text = () => Array.from({ length: 1 + r.pick(4) }, () => pick(WORDS)).join(' ');
  return { r, pick, chance, text };
}

// ---- A random chat document as the chat application seeds and grows it.
function seedDocument(g) {
  const workspaces = ['w1', ...(g.chance(0.5) ? ['w2'] : [])];
  const categories = Array.from({ length: 1 + g.r.pick(3) }, (_, i) => `cat_${i}`);
  const channels = Array.from({ length: 2 + g.r.pick(4) }, (_, i) => `ch${i}`);
  return (d) => {
    d.seeded = true;
    d.workspaces = Object.fromEntries(workspaces.map((w, i) => [w, { name: S(`Space ${w}`), glyph: S('S'), color_idx: i, order: i }]));
    d.categories = Object.fromEntries(categories.map((c, i) => [c, { workspace: S(g.pick(workspaces)), name: S(`Cat ${i}`), order: i, collapsed: g.chance(0.3) }]));
    d.channels = {};
    d.messages = {};
    d.voice = {};
    d.read = {};
    d.drafts = {};
    d.users = Object.fromEntries(PEOPLE.map((p) => [p, { name: S(p === 'claude' ? 'Claude' : p[0].toUpperCase() + p.slice(1)), initials: S(p[0]), color_idx: 1, status: S('online'), agent: p === 'claude' }]));
    for (const p of PEOPLE) d.read[p] = {};
    channels.forEach((c, i) => {
      const voice = g.chance(0.35);
      // Equal orders are common among channels a peer wrote in one go.
      d.channels[c] = { workspace: S(g.pick(workspaces)), category: S(g.pick(categories)), name: S(`chan ${i}`), topic: S(''), kind: S(voice ? 'voice' : 'text'), order: g.chance(0.3) ? 1 : i, archived: g.chance(0.2) };
      d.messages[c] = [];
      const top = [];
      for (let m = 0, n = g.r.pick(5); m < n; m++) {
        const id = `m${i}_${m}`;
        const parent = top.length && g.chance(0.3) ? g.pick(top) : undefined;
        if (!parent) top.push(id);
        d.messages[c].push({
          id: S(id), author: S(g.pick(PEOPLE)), ts: 1700000000 + m, text: g.text(), edited: false, history: [],
          reactions: g.chance(0.4) ? [{ emoji: S(g.pick(EMOJI)), user: S(g.pick(PEOPLE)) }] : [], mentions: [],
          ...(parent ? { parent: S(parent) } : {}),
        });
      }
      if (voice) {
        d.voice[c] = {};
        if (g.chance(0.5)) d.voice[c][g.pick(PEOPLE)] = { talking: false, muted: g.chance(0.5), deafened: false, audio_only: false, sharing: false, ticket: S('t') };
      }
      if (g.chance(0.4)) d.read[g.pick(PEOPLE)][c] = g.r.pick(4);
      if (g.chance(0.2)) d.drafts[c] = { ann: S('unsent') };
    });
  };
}

// What a side deletes on purpose: channels, categories, messages ("ch/id"), reactions
// ("ch/id/emoji/user") and call members ("ch/person"); losing these is not losing data.
const newDeletions = () => ({ channels: new Set(), categories: new Set(), messages: new Set(), reactions: new Set(), calls: new Set() });

const channelIds = (d) => Object.keys(d.channels ?? {});
const messageIds = (d, ch) => (d.messages?.[ch] ?? []).map((m) => plain(m.id));
const topLevel = (d, ch) => (d.messages?.[ch] ?? []).filter((m) => !m.parent).map((m) => plain(m.id));

// ---- The agent's side: random chat actions, aimed at what the seeded document holds, at what the
// agent itself created, and now and then at nothing at all.
function agentActions(g, base, n, deleted) {
  const channels = channelIds(base);
  const categories = Object.keys(base.categories);
  const created = [];
  const posted = {};
  const channel = () => (g.chance(0.1) ? 'nowhere' : g.pick([...channels, ...created]));
  const message = (ch) => {
    const ids = [...messageIds(base, ch), ...(posted[ch] ?? [])];
    return ids.length && !g.chance(0.1) ? g.pick(ids) : 'm_gone';
  };
  const actions = [];
  for (let k = 0; k < n; k++) {
    const ch = channel();
    const user = g.pick(PEOPLE);
    switch (g.r.pick(17)) {
      case 0: case 1: {
        const id = `m_a${k}`;
        const parents = topLevel(base, ch);
        (posted[ch] ??= []).push(id);
        actions.push({ SendMessage: { channel: ch, id, author: 'claude', ts: 1700000500 + k, text: g.text(), mentions: [], parent: parents.length && g.chance(0.3) ? g.pick(parents) : null } });
        break;
      }
      case 2: actions.push({ EditMessage: { channel: ch, id: message(ch), text: g.text(), ts: 1700000600 + k } }); break;
      case 3: {
        const id = message(ch);
        deleted.messages.add(`${ch}/${id}`);
        actions.push({ DeleteMessage: { channel: ch, id } });
        break;
      }
      case 4: actions.push({ AddReaction: { channel: ch, msg: message(ch), emoji: g.pick(EMOJI), user } }); break;
      case 5: {
        const msg = message(ch);
        const emoji = g.pick(EMOJI);
        deleted.reactions.add(`${ch}/${msg}/${emoji}/${user}`);
        actions.push({ RemoveReaction: { channel: ch, msg, emoji, user } });
        break;
      }
      case 6: actions.push({ PinMessage: { channel: ch, msg: message(ch), pinned: g.chance(0.7) } }); break;
      case 7: {
        const id = `c_a${k}`;
        created.push(id);
        actions.push({ CreateChannel: { workspace: 'w1', category: g.pick(categories), id, name: `made ${k}`, kind: g.pick(['Text', 'Voice']) } });
        break;
      }
      case 8: actions.push({ CreateCategory: { workspace: 'w1', id: `cat_a${k}`, name: `Made ${k}` } }); break;
      case 9: actions.push(g.chance(0.5) ? { RenameCategory: { id: g.pick(categories), name: `Renamed ${k}` } } : { SetCategoryCollapsed: { id: g.pick(categories), collapsed: g.chance(0.5) } }); break;
      case 10: actions.push({ ReorderChannel: { id: ch, up: g.chance(0.5) } }); break;
      case 11: actions.push(g.chance(0.5) ? { RenameChannel: { id: ch, name: `renamed ${k}` } } : { ArchiveChannel: { id: ch, archived: g.chance(0.5) } }); break;
      case 12: {
        if (g.chance(0.3)) {
          deleted.channels.add(ch);
          actions.push({ DeleteChannel: { id: ch } });
        } else {
          const id = g.pick(categories);
          deleted.categories.add(id);
          actions.push({ DeleteCategory: { id } });
        }
        break;
      }
      case 13: actions.push({ MarkRead: { channel: ch, user, count: g.r.pick(6) } }); break;
      case 14: actions.push({ SetAgentWork: { channel: ch, msg: message(ch), say: g.chance(0.5) ? 'done it' : null, work: {
        state: { state: 'done', did: 'posting' }, since: 1700000700 + k, reasoning: null,
        trace: [{ id: `s${k}`, sequence: 0, resource: `chat.channel:${ch}`, label: 'Post message', outcome: { outcome: 'applied' } }],
      } } }); break;
      case 15: {
        if (g.chance(0.5)) {
          actions.push({ JoinCall: { channel: ch, user } });
        } else {
          deleted.calls.add(`${ch}/${user}`);
          actions.push({ LeaveCall: { channel: ch, user } });
        }
        break;
      }
      default: {
        const flags = () => g.chance(0.5);
        actions.push(g.pick([
          { SetCallState: { channel: ch, user, talking: flags(), muted: flags(), deafened: flags(), audio_only: flags() } },
          { SetScreenShare: { channel: ch, user, sharing: flags() } },
          { SetCallTicket: { channel: ch, user, ticket: `t${k}` } },
        ]));
      }
    }
  }
  return actions;
}

// ---- The reference's side: the chat application's own edits, concurrent with the agent's.
function referenceEdits(g, doc, n, deleted) {
  for (let k = 0; k < n; k++) {
    doc = A.change(doc, { time: 1700000800 + k }, (d) => {
      const channels = channelIds(d);
      if (!channels.length) return;
      const ch = g.pick(channels);
      const list = d.messages[ch];
      const user = g.pick(PEOPLE);
      const at = list && list.length ? g.r.pick(list.length) : -1;
      switch (g.r.pick(13)) {
        case 0: case 1:
          if (list) list.push({ id: S(`m_r${k}`), author: S(user), ts: 1700000900 + k, text: g.text(), edited: false, history: [], reactions: [], mentions: [] });
          break;
        case 2:
          if (at >= 0) {
            list[at].history.push({ ts: 1700000950 + k, text: S(String(list[at].text)) });
            A.updateText(d, ['messages', ch, at, 'text'], g.text());
            list[at].edited = true;
          }
          break;
        case 3:
          if (at >= 0) {
            deleted.messages.add(`${ch}/${plain(list[at].id)}`);
            list.deleteAt(at);
          }
          break;
        case 4: if (at >= 0) list[at].reactions.push({ emoji: S(g.pick(EMOJI)), user: S(user) }); break;
        case 5:
          if (at >= 0 && list[at].reactions.length) {
            const r = list[at].reactions[0];
            deleted.reactions.add(`${ch}/${plain(list[at].id)}/${plain(r.emoji)}/${plain(r.user)}`);
            list[at].reactions.deleteAt(0);
          }
          break;
        case 6: {
          const id = `c_r${k}`;
          const voice = g.chance(0.4);
          d.channels[id] = { workspace: S('w1'), category: S(g.pick(Object.keys(d.categories).concat(['']))), name: S(`ref ${k}`), topic: S(''), kind: S(voice ? 'voice' : 'text'), order: 1, archived: false };
          d.messages[id] = [];
          if (voice) d.voice[id] = {};
          break;
        }
        case 7:
          if (g.chance(0.5)) d.channels[ch].name = S(`ref name ${k}`);
          else d.channels[ch].order = g.r.pick(4);
          break;
        case 8:
          if (g.chance(0.3)) {
            deleted.channels.add(ch);
            for (const root of ['channels', 'messages', 'voice', 'drafts']) if (d[root][ch] !== undefined) delete d[root][ch];
          } else {
            const cats = Object.keys(d.categories);
            if (cats.length) {
              const c = g.pick(cats);
              deleted.categories.add(c);
              delete d.categories[c];
            }
          }
          break;
        case 9: d.categories[`cat_r${k}`] = { workspace: S('w1'), name: S(`Ref ${k}`), order: 5, collapsed: false }; break;
        case 10: d.read[user][ch] = g.r.pick(6); break;
        case 11:
          if (d.voice[ch]) {
            if (d.voice[ch][user] === undefined) d.voice[ch][user] = { talking: false, muted: false, deafened: false, audio_only: false, sharing: false };
            else if (g.chance(0.5)) d.voice[ch][user].muted = !d.voice[ch][user].muted;
            else {
              deleted.calls.add(`${ch}/${user}`);
              delete d.voice[ch][user];
            }
          }
          break;
        default: if (at >= 0) list[at].pinned = g.chance(0.5);
      }
    });
  }
  return doc;
}

// ---- The reading the adapter's readers do, done here on the reference's document: a field of the
// wrong type reads as absent.
const str = (v) => (v instanceof A.ImmutableString ? v.val : null);
const int = (v) => (typeof v === 'number' && Number.isInteger(v) ? v : null);
const bool = (v) => (typeof v === 'boolean' ? v : null);
const isMap = (v) => v !== null && typeof v === 'object' && !Array.isArray(v) && !(v instanceof A.ImmutableString);
const mapsOf = (m) => Object.fromEntries(Object.entries(isMap(m) ? m : {}).filter(([, v]) => isMap(v)));
function reading(d) {
  const channels = Object.fromEntries(Object.entries(mapsOf(d.channels)).map(([id, c]) => [id, {
    workspace: str(c.workspace), category: str(c.category), name: str(c.name), kind: str(c.kind), order: int(c.order), archived: bool(c.archived),
  }]));
  const categories = Object.fromEntries(Object.entries(mapsOf(d.categories)).map(([id, c]) => [id, {
    workspace: str(c.workspace), name: str(c.name), order: int(c.order), collapsed: bool(c.collapsed),
  }]));
  const messages = Object.fromEntries(Object.entries(isMap(d.messages) ? d.messages : {}).map(([ch, list]) => [ch,
    (Array.isArray(list) ? list : []).filter(isMap).map((m) => ({
      id: str(m.id), author: str(m.author), parent: str(m.parent),
      text: typeof m.text === 'string' ? m.text : str(m.text), edited: bool(m.edited), pinned: bool(m.pinned),
      history: Array.isArray(m.history) ? m.history.filter(isMap).length : 0,
      reactions: (Array.isArray(m.reactions) ? m.reactions : []).filter(isMap).map((r) => [str(r.emoji), str(r.user)]),
    }))]));
  const calls = Object.fromEntries(Object.entries(isMap(d.voice) ? d.voice : {}).map(([ch, call]) => [ch,
    Object.fromEntries(Object.entries(mapsOf(call)).map(([p, s]) => [p,
      [bool(s.talking), bool(s.muted), bool(s.deafened), bool(s.audio_only), bool(s.sharing), str(s.ticket)]]))]));
  return { channels, categories, people: Object.keys(mapsOf(d.users)), messages, calls };
}

// Everything a side holds that must survive the merge, each as a key.
function held(d) {
  const out = { channels: [], categories: [], people: [], messages: [], reactions: [], calls: [], reads: [] };
  out.channels = Object.keys(d.channels);
  out.categories = Object.keys(d.categories);
  out.people = Object.keys(d.users);
  for (const [ch, list] of Object.entries(d.messages)) {
    for (const m of list) {
      out.messages.push(`${ch}/${plain(m.id)}`);
      for (const r of m.reactions ?? []) out.reactions.push(`${ch}/${plain(m.id)}/${plain(r.emoji)}/${plain(r.user)}`);
    }
  }
  for (const [ch, call] of Object.entries(d.voice)) for (const p of Object.keys(call)) out.calls.push(`${ch}/${p}`);
  for (const [p, marks] of Object.entries(d.read)) for (const ch of Object.keys(marks)) out.reads.push(`${p}/${ch}`);
  return out;
}

// What of `mine` the merge may lack: what the other side deleted, or lies in a channel it deleted.
function lost(mine, merged, theirDeletions) {
  const keep = held(merged);
  const missing = {};
  for (const [kind, keys] of Object.entries(mine)) {
    const have = new Set(keep[kind]);
    const gone = keys.filter((key) => {
      if (have.has(key)) return false;
      const ch = key.split('/')[0];
      if (kind === 'channels' && theirDeletions.channels.has(key)) return false;
      if (kind === 'categories' && theirDeletions.categories.has(key)) return false;
      if (['messages', 'reactions', 'calls'].includes(kind) && theirDeletions.channels.has(ch)) return false;
      if (kind === 'messages' && theirDeletions.messages.has(key)) return false;
      if (kind === 'reactions') {
        const [, msg] = key.split('/');
        if (theirDeletions.messages.has(`${ch}/${msg}`) || theirDeletions.reactions.has(key)) return false;
      }
      if (kind === 'calls' && theirDeletions.calls.has(key)) return false;
      return true;
    });
    if (gone.length) missing[kind] = gone;
  }
  return missing;
}

let applied = 0;
for (let c = 0; c < cases; c++) {
  const seed = firstSeed + c;
  const g = random(seed);
  const base = A.change(A.init({ actor: 'c0ffee01' }), { time: 1 }, seedDocument(g));
  const baseFile = file(`base-${seed}.automerge`);
  fs.writeFileSync(baseFile, A.save(base));

  const agentDeleted = newDeletions();
  const actions = agentActions(g, base, 1 + g.r.pick(10), agentDeleted);
  fs.writeFileSync(file(`actions-${seed}.json`), JSON.stringify(actions));
  const agentFile = file(`agent-${seed}.automerge`);
  const outcomes = run('act', baseFile, file(`actions-${seed}.json`), agentFile, 'Claude#chat');
  const failed = outcomes.map((o, i) => [o, actions[i]]).filter(([o]) => o !== 'applied');
  expectEqual(`seed ${seed}: every action applies`, failed, []);
  // A change is recorded only for an action that wrote something.
  applied += A.getAllChanges(A.load(fs.readFileSync(agentFile))).length - A.getAllChanges(base).length;

  const referenceDeleted = newDeletions();
  const reference = referenceEdits(g, A.clone(base, { actor: 'beef0002' }), 1 + g.r.pick(10), referenceDeleted);
  const referenceFile = file(`reference-${seed}.automerge`);
  fs.writeFileSync(referenceFile, A.save(reference));

  const agentDoc = A.load(fs.readFileSync(agentFile));
  const oursFile = file(`ours-${seed}.automerge`);
  const ourReading = run('merge', agentFile, referenceFile, oursFile);
  const ours = A.load(fs.readFileSync(oursFile));
  const theirs = A.merge(A.clone(reference), agentDoc);

  expectEqual(`seed ${seed}: same heads`, [...A.getHeads(ours)].sort(), [...A.getHeads(theirs)].sort());
  expectEqual(`seed ${seed}: same document`, plain(ours), plain(theirs));
  expectEqual(`seed ${seed}: the adapter reads what the reference reads`, ourReading, reading(theirs));
  expectEqual(`seed ${seed}: nothing the agent held is lost`, Object.entries(lost(held(agentDoc), theirs, referenceDeleted)), []);
  expectEqual(`seed ${seed}: nothing the reference held is lost`, Object.entries(lost(held(reference), theirs, agentDeleted)), []);
}
// The agent's actions must have written something: a run in which every action missed its target
// would pass without showing anything.
expectEqual('the agent changed its document at least once a case on average', applied >= cases, true);

finish(`chat convergence (${cases} cases from seed ${firstSeed})`);
