// The room's live page: draws what the room pushes (see room_page.h for the messages) and sends
// the person's requests back. Every text from a document or a participant goes into the page as
// text (textContent, text nodes), never as markup.
'use strict';

const state = { held: null, documents: new Map(), participants: [], carets: new Map(), activity: [] };
const kMaxActivity = 200;

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function when(millis) {
  if (typeof millis !== 'number') return '';
  const date = new Date(millis);
  return Number.isNaN(date.getTime()) ? '' : date.toISOString().replace('T', ' ').slice(0, 19) + ' UTC';
}

// ---- requests ----

async function ask(path, body) {
  const answer = document.getElementById('answer');
  answer.textContent = '';
  answer.classList.remove('refused');
  try {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const said = await response.json();
    answer.textContent = response.ok ? said.done : said.error;
    answer.classList.toggle('refused', !response.ok);
    return response.ok;
  } catch (error) {
    answer.textContent = 'the room did not answer: ' + error;
    answer.classList.add('refused');
    return false;
  }
}

document.getElementById('instruct').addEventListener('submit', async (event) => {
  event.preventDefault();
  const box = document.getElementById('instruction');
  if (await ask('/api/instruct', { value: box.value })) box.value = '';
});

// ---- rich text ----

// The participants' carets and ranges in `blockId`: [{name, offset}] and [{name, start, end}].
function caretsIn(blockId) {
  const carets = [];
  const ranges = [];
  for (const notice of state.carets.values()) {
    if (!notice.location || notice.location.id !== blockId) continue;
    if (notice.notice === 'caret') carets.push({ name: notice.from, offset: notice.offset });
    else ranges.push({ name: notice.from, start: notice.start, end: notice.end });
  }
  return { carets, ranges };
}

function caretNode(name) {
  return el('span', { class: 'caret', 'data-participant': name }, el('span', { class: 'caret-name', text: name }));
}

// The block's text cut where a mark, a range or a caret begins or ends; each piece wrapped in what
// covers it. Offsets count code points, as the document does.
function inlineText(block) {
  const chars = Array.from(block.text);
  const { carets, ranges } = caretsIn(block.id);
  const cuts = new Set([0, chars.length]);
  const clamp = (n) => Math.max(0, Math.min(chars.length, Number(n) || 0));
  for (const mark of block.marks) { cuts.add(clamp(mark.start)); cuts.add(clamp(mark.end)); }
  for (const range of ranges) { cuts.add(clamp(range.start)); cuts.add(clamp(range.end)); }
  for (const caret of carets) cuts.add(clamp(caret.offset));
  const points = [...cuts].sort((a, b) => a - b);
  const nodes = [];
  const caretsAt = (at) => carets.filter((c) => clamp(c.offset) === at).map((c) => caretNode(c.name));
  for (let i = 0; i < points.length; i++) {
    const start = points[i];
    nodes.push(...caretsAt(start));
    if (i + 1 >= points.length) break;
    const end = points[i + 1];
    if (end <= start) continue;
    let node = document.createTextNode(chars.slice(start, end).join(''));
    for (const mark of block.marks) {
      if (clamp(mark.start) > start || clamp(mark.end) < end) continue;
      node = wrapInMark(node, mark);
    }
    if (ranges.some((r) => clamp(r.start) <= start && clamp(r.end) >= end)) {
      node = el('span', { class: 'selected' }, node);
    }
    nodes.push(node);
  }
  return nodes;
}

function wrapInMark(node, mark) {
  const value = mark.value === null ? '' : String(mark.value);
  switch (mark.name) {
    case 'bold': return el('strong', {}, node);
    case 'italic': return el('em', {}, node);
    case 'underline': return el('u', {}, node);
    case 'strikethrough': case 'strike': return el('s', {}, node);
    case 'code': return el('code', {}, node);
    case 'author': return el('span', { class: 'agent', 'data-author': value, title: 'written by ' + value }, node);
    case 'tracked_insertion': return el('ins', { 'data-change': value }, node);
    case 'tracked_deletion': return el('del', { 'data-change': value }, node);
    case 'link': return el('span', { class: 'link', title: value }, node);
    case 'comment': return el('span', { class: 'comment', 'data-comment': value }, node);
    default: return el('span', { 'data-mark': mark.name }, node);
  }
}

function blockNode(block) {
  const attrs = block.attrs || {};
  const level = Math.max(1, Math.min(6, Number(attrs.level) || 1));
  const common = { 'data-block': block.id };
  switch (block.kind) {
    case 'heading': return el('h' + level, common, ...inlineText(block));
    case 'quote': return el('blockquote', common, ...inlineText(block));
    case 'code': return el('pre', common, ...inlineText(block));
    case 'image': {
      const alt = typeof attrs.alt === 'string' && attrs.alt ? attrs.alt : block.text;
      return el('div', common, el('span', { class: 'image', role: 'img', 'aria-label': alt || 'image' },
        'Image' + (alt ? ': ' + alt : '')));
    }
    default: return el('p', common, ...inlineText(block));
  }
}

// Cells sharing a `table` attribute make one table, placed by `row` and `col`.
function tableNode(cells) {
  const rows = new Map();
  for (const cell of cells) {
    const row = Number(cell.attrs.row) || 0;
    if (!rows.has(row)) rows.set(row, []);
    rows.get(row).push(cell);
  }
  const table = el('table', { 'data-table': String(cells[0].attrs.table) });
  for (const row of [...rows.keys()].sort((a, b) => a - b)) {
    const tr = el('tr');
    for (const cell of rows.get(row).sort((a, b) => (Number(a.attrs.col) || 0) - (Number(b.attrs.col) || 0))) {
      tr.append(el('td', { 'data-block': cell.id }, ...inlineText(cell)));
    }
    table.append(tr);
  }
  return table;
}

function richText(doc) {
  const page = el('div', { class: 'page' });
  const blocks = doc.blocks || [];
  for (let i = 0; i < blocks.length;) {
    const block = blocks[i];
    if (block.kind === 'cell') {
      const table = block.attrs.table;
      const cells = [];
      while (i < blocks.length && blocks[i].kind === 'cell' && blocks[i].attrs.table === table) cells.push(blocks[i++]);
      page.append(tableNode(cells));
    } else if (block.kind === 'list_item') {
      const list = el(block.attrs.ordered ? 'ol' : 'ul');
      while (i < blocks.length && blocks[i].kind === 'list_item') {
        list.append(el('li', { 'data-block': blocks[i].id }, ...inlineText(blocks[i])));
        i++;
      }
      page.append(list);
    } else {
      page.append(blockNode(block));
      i++;
    }
  }
  return page;
}

function changedText(doc, change) {
  const block = (doc.blocks || []).find((b) => b.id === change.block);
  return block ? Array.from(block.text).slice(change.start, change.end).join('') : '';
}

function review(doc) {
  const changes = doc.changes || [];
  if (changes.length === 0) return null;
  const list = el('div', { class: 'review' }, el('h3', { text: 'Tracked changes' }));
  for (const change of changes) {
    list.append(el('div', { class: 'change', 'data-change': change.id },
      el('span', { class: 'meta', text: change.kind + ' by ' + change.author + ': ' }),
      el(change.kind === 'deletion' ? 'del' : 'ins', { text: changedText(doc, change) }),
      el('button', { type: 'button', onclick: () => ask('/api/accept', { document: doc.route, value: change.id }) }, 'Accept'),
      el('button', { type: 'button', onclick: () => ask('/api/reject', { document: doc.route, value: change.id }) }, 'Reject')));
  }
  return list;
}

function runs(doc) {
  if (!doc.runs || doc.runs.length === 0) return null;
  const list = el('div', { class: 'runs' }, el('h3', { text: 'Agent runs' }));
  for (const run of doc.runs) {
    const steps = el('ul', { class: 'steps' });
    for (const step of run.steps) steps.append(el('li', { text: step.application + ': ' + step.summary }));
    const item = el('div', { class: 'run' + (run.undone ? ' undone' : ''), 'data-run': run.run_id },
      el('div', {}, el('strong', { text: run.instruction })),
      el('div', { class: 'meta', text: 'Decision: ' + run.decision + ' · ' + when(run.recorded_at) + (run.undone ? ' · undone' : '') }),
      steps);
    if (!run.undone) {
      item.append(el('button', { type: 'button', onclick: () => ask('/api/undo', { document: doc.route, value: run.run_id }) }, 'Undo'));
    }
    list.append(item);
  }
  return list;
}

// ---- chat and photos ----

function workRecord(work) {
  const state = work.state ? work.state.state || '' : '';
  const lines = el('div', { class: 'work' }, el('div', { text: 'Agent: ' + state + (work.state && work.state.did ? ' · ' + work.state.did : '') }));
  for (const step of work.steps || []) {
    lines.append(el('div', { text: '· ' + (step.label || step.action || JSON.stringify(step)) }));
  }
  return lines;
}

function chatView(doc) {
  const people = new Map((doc.people || []).map((p) => [p.id, p.name || p.id]));
  const view = el('div', { class: 'chat' });
  for (const channel of doc.channels || []) {
    const section = el('div', { class: 'channel', 'data-channel': channel.id },
      el('h3', { text: '#' + (channel.name || channel.id) + (channel.topic ? ' — ' + channel.topic : '') }));
    for (const message of channel.messages) {
      const item = el('div', { class: 'message', 'data-message': message.id || '' },
        el('span', { class: 'author', text: people.get(message.author) || message.author || '' }),
        el('span', { class: 'text', text: message.text || '' }),
        el('span', { class: 'meta', text: ' ' + when(message.ts) }));
      if (message.work) item.append(workRecord(message.work));
      section.append(item);
    }
    view.append(section);
  }
  return view;
}

function photosView(doc) {
  const library = doc.library || {};
  const view = el('div', { class: 'photos' });
  for (const album of library.albums || []) {
    view.append(el('div', { class: 'album' }, el('h3', { text: 'Album: ' + album.name }),
      el('div', { class: 'meta', text: (album.photo_ids || []).join(', ') })));
  }
  for (const photo of library.photos || []) {
    const image = photo.image || {};
    const fields = [photo.id, image.name, photo.favorite ? 'favourite' : '', photo.folder || '',
      (photo.people || []).join(', '), (photo.tags || []).join(', '), photo.captured_at || '',
      photo.location && photo.location.label ? photo.location.label : ''].filter((f) => f);
    view.append(el('div', { class: 'photo', 'data-photo': photo.id, text: fields.join(' · ') }));
  }
  return view;
}

// ---- the whole page ----

function documentNode(doc) {
  const title = { 'word-processor': 'Document', chat: 'Chat', photos: 'Photos' }[doc.kind] || 'Document';
  const section = el('section', { class: 'document', 'data-route': doc.route, 'data-kind': doc.kind },
    el('h2', { text: title + ' · ' + doc.app }));
  if (doc.error) section.append(el('p', { class: 'answer refused', text: doc.error }));
  if (doc.kind === 'word-processor') section.append(richText(doc), review(doc) || '');
  else if (doc.kind === 'chat') section.append(chatView(doc));
  else if (doc.kind === 'photos') section.append(photosView(doc));
  const list = runs(doc);
  if (list) section.append(list);
  return section;
}

function activityLine(a) {
  const phase = a.phase ? a.phase.kind : '';
  return el('li', { 'data-invocation': a.invocation || '' },
    el('strong', { text: a.actor || a.from }), ' ',
    (a.action_label || a.action || '') + (a.summary ? ' — ' + a.summary : '') + (phase ? ' (' + phase + ')' : ''));
}

function draw() {
  const documents = document.getElementById('documents');
  documents.replaceChildren(...[...state.documents.values()].map(documentNode));
  document.getElementById('participants').replaceChildren(...state.participants.map((p) =>
    el('li', { 'data-participant': p.name }, el('strong', { text: p.name }), ' ' + p.kind + ' · ' + p.app,
      el('span', { class: 'route', text: p.route }))));
  document.getElementById('activity').replaceChildren(...state.activity.slice().reverse().map(activityLine));
}

function heard(message) {
  switch (message.type) {
    case 'snapshot':
      state.held = message.held;
      state.documents = new Map(message.documents.map((d) => [d.route, d]));
      state.participants = message.participants;
      state.carets = new Map(message.carets.map((c) => [c.from, c]));
      state.activity = message.activity;
      break;
    case 'document':
      state.documents.set(message.document.route, message.document);
      break;
    case 'participants':
      state.participants = message.participants;
      for (const name of [...state.carets.keys()]) {
        if (!state.participants.some((p) => p.name === name)) state.carets.delete(name);
      }
      break;
    case 'notice': {
      const notice = message.notice;
      if (notice.notice === 'caret' || notice.notice === 'caret_range') state.carets.set(notice.from, notice);
      else if (notice.notice === 'activity') {
        state.activity.push(notice);
        if (state.activity.length > kMaxActivity) state.activity.shift();
      }
      break;
    }
    default:
      return;
  }
  draw();
}

const stream = new EventSource('/events');
const connection = document.getElementById('connection');
stream.onopen = () => { connection.textContent = 'live'; };
stream.onerror = () => { connection.textContent = 'reconnecting…'; };
stream.onmessage = (event) => heard(JSON.parse(event.data));
