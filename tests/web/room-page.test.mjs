// The room's live page in headless Chromium, against a real room with the agent in it.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { instruct, launchBrowser, shownBlocks, startRoom } from './room.mjs';

const kMarkdown = '# Launch brief\n\nThe launch moves to **March**.\n\n- Marketing owns it\n- Support writes the FAQ\n';
// Written into the document by the room as the word processor, before anyone looks.
const kHostileParagraph = '<img src=x onerror="window.__xss=1"><script>window.__xss=2</script>';

describe('the room page', () => {
  let room;
  let chromium;
  before(async () => {
    room = await startRoom({ markdown: kMarkdown, roomArgs: ['--instruct', kHostileParagraph] });
    chromium = await launchBrowser();
  });
  after(async () => {
    if (process.env.VESK_WEB_TEST_LOG) console.error(room?.log.join('\n'));
    await chromium?.close();
    await room?.stop();
  });

  async function open() {
    const page = await chromium.browser.newPage();
    await page.goto(room.url);
    await page.waitForSelector('.document[data-kind="word-processor"] .page h1');
    return page;
  }

  test('shows the held document with its headings, marks and list, and who is in the room', async () => {
    const page = await open();
    await page.waitForFunction(() => document.querySelector('#participants [data-participant="Claude"]'), { polling: 'mutation' });
    const blocks = await shownBlocks(page);
    assert.deepEqual(blocks.slice(0, 4), ['Launch brief', 'The launch moves to March.', '- Marketing owns it', '- Support writes the FAQ']);
    assert.equal(await page.$eval('.page h1', (h) => h.textContent), 'Launch brief');
    assert.equal(await page.$eval('.page p strong', (s) => s.textContent), 'March');
    const agent = await page.$eval('#participants [data-participant="Claude"]', (li) => li.textContent);
    assert.match(agent, /Claude agent · so\.vesk\.word-processor/);
    await page.close();
  });

  test('a paragraph of markup is shown as its text and runs nothing', async () => {
    const page = await open();
    await page.waitForFunction((text) => [...document.querySelectorAll('.page p')].some((p) => p.textContent === text),
      { polling: 'mutation' }, kHostileParagraph);
    assert.equal(await page.$$eval('#documents img, #documents script', (found) => found.length), 0);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    await page.close();
  });

  test('an instruction from the box is carried out: two tabs see the table appear, the caret named while the agent works, without a reload', async () => {
    const first = await open();
    const second = await open();
    // A reload would lose these.
    for (const page of [first, second]) await page.evaluate(() => { window.__sameLoad = true; });
    const caretSeen = first.waitForFunction(() => [...document.querySelectorAll('.caret-name')].some((c) => c.textContent === 'Claude'),
      { polling: 'mutation', timeout: 30000 });
    await instruct(first, 'Claude: insert a table');
    assert.equal(await first.$eval('#answer', (a) => a.className), 'answer');
    await caretSeen;
    for (const page of [first, second]) {
      await page.waitForFunction(() => document.querySelector('.page table'), { polling: 'mutation', timeout: 30000 });
      // The instruction paragraph goes once the table is in.
      await page.waitForFunction(() => ![...document.querySelectorAll('.page p')].some((p) => p.textContent.startsWith('Claude:')),
        { polling: 'mutation', timeout: 30000 });
      assert.equal(await page.evaluate(() => window.__sameLoad), true);
      const blocks = await shownBlocks(page);
      assert.deepEqual(blocks.filter((b) => b.startsWith('[table')), ['[table 2x2]']);
      await page.waitForSelector('.run[data-run] button');
      assert.equal(await page.$eval('.run strong', (s) => s.textContent), 'insert a table');
    }
    await first.close();
    await second.close();
  });

  test('Undo on a run takes the table back, for every viewer', async () => {
    const page = await open();
    const watcher = await open();
    await page.waitForSelector('.page table');
    await page.bringToFront();
    const [button] = await page.$$('.run:not(.undone) button');
    await button.click();
    for (const p of [page, watcher]) {
      await p.waitForFunction(() => !document.querySelector('.page table'), { polling: 'mutation', timeout: 10000 });
      await p.waitForSelector('.run.undone');
    }
    assert.match(await page.$eval('#answer', (a) => a.textContent), /was undone/);
    await page.close();
    await watcher.close();
  });

  test('requests from another origin or under another host name are refused and change nothing', async () => {
    const page = await open();
    const before = await shownBlocks(page);
    const port = new URL(room.url).port;
    // A page of another origin on this machine posts to the room as a browser would let it.
    const elsewhere = http.createServer((req, res) => {
      res.setHeader('Content-Type', 'text/html');
      res.end('<!doctype html><title>elsewhere</title>');
    });
    await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
    const other = await chromium.browser.newPage();
    await other.goto(`http://127.0.0.1:${elsewhere.address().port}/`);
    await other.evaluate(async (target) => {
      await fetch(target, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ value: 'from elsewhere' }) });
    }, room.url + 'api/instruct');
    await other.close();
    elsewhere.close();

    const refused = [
      { name: 'another origin', headers: { Origin: 'http://elsewhere.example' } },
      { name: 'no origin', headers: {} },
      { name: 'an opaque origin', headers: { Origin: 'null' } },
      { name: 'the room host on another port', headers: { Origin: `http://127.0.0.1:${Number(port) + 1}` } },
      { name: 'a name beginning like the room', headers: { Origin: `http://127.0.0.1:${port}.elsewhere.example` } },
      { name: 'another host name (rebinding)', headers: { Origin: `http://elsewhere.example:${port}`, Host: `elsewhere.example:${port}` } },
    ];
    for (const { name, headers } of refused) {
      for (const path of ['api/instruct', 'api/undo', 'api/accept', 'api/reject']) {
        const status = await post(room.url + path, headers, { value: 'from elsewhere' });
        assert.equal(status, 403, `${name} → ${path}`);
      }
    }
    // A request of the page itself goes through after them, so by the time it shows, every earlier one
    // would have shown too.
    await instruct(page, 'Written from the page');
    await page.waitForFunction(() => [...document.querySelectorAll('.page p')].some((p) => p.textContent === 'Written from the page'),
      { polling: 'mutation' });
    const now = await shownBlocks(page);
    assert.deepEqual(now, [...before, 'Written from the page']);
    await page.close();
  });

  test("text the agent wrote is tinted as the agent's, the person's text is not", async () => {
    const page = await open();
    await instruct(page, 'Claude: paint it blue');
    const answer = await page.waitForFunction(() => [...document.querySelectorAll('.page .agent')]
      .find((span) => span.textContent.includes('paint it blue')), { polling: 'mutation', timeout: 30000 });
    assert.equal(await answer.evaluate((span) => span.dataset.author), 'Claude');
    const tint = await answer.evaluate((span) => getComputedStyle(span).backgroundColor);
    const plain = await page.$eval('.page h1', (h) => getComputedStyle(h).backgroundColor);
    assert.notEqual(tint, plain);
    assert.equal(await page.$$eval('.page h1 .agent, .page li .agent', (found) => found.length), 0);
    await page.close();
  });
});

// POSTs `body` with `headers` (Host included, which fetch would not let a caller set); the status.
function post(url, headers, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    request.on('error', reject);
    request.end(JSON.stringify(body));
  });
}

describe('the room page with chat and photos documents held beside the text', () => {
  const kPhoto = 'photos.photo:a';
  const chat = {
    workspaces: [{ id: 'w1', name: 'Team', order: 0 }],
    categories: [{ id: 'c1', workspace: 'w1', name: 'Work', order: 0, collapsed: false }],
    channels: [{ id: 'general', workspace: 'w1', category: 'c1', name: 'general', topic: 'all of us', kind: 'text', order: 0 }],
    people: [{ id: 'ann', name: 'Ann' }, { id: 'claude', name: 'Claude', agent: true }],
    messages: [{ channel: 'general', id: 'm1', author: 'ann', ts: 1700000000, text: '<b onmouseover="window.__xss=3">hi</b>' }],
  };
  const image = { path: '/p/a.jpg', name: 'harbour.jpg', width: 4, height: 3, content: null };
  const photos = {
    photos: [{ id: kPhoto, image, favorite: true, folder: 'Trips', people: ['Ann'], tags: ['sea'] }],
    albums: [{ id: 'photos.album:trip', name: 'Trip to the coast', photo_ids: [kPhoto] }],
    image,
  };
  let room;
  let chromium;
  before(async () => {
    room = await startRoom({
      markdown: '# Notes\n\nSee the chat.\n',
      holds: [{ app: 'so.vesk.chat', kind: 'chat', description: chat }, { app: 'so.vesk.photos', kind: 'photos', description: photos }],
    });
    chromium = await launchBrowser();
  });
  after(async () => {
    if (process.env.VESK_WEB_TEST_LOG) console.error(room?.log.join('\n'));
    await chromium?.close();
    await room?.stop();
  });

  test('shows the channels, messages, albums and photographs, texts as text', async () => {
    const page = await chromium.browser.newPage();
    await page.goto(room.url);
    await page.waitForSelector('.document[data-kind="chat"] .message');
    assert.deepEqual(await page.$$eval('.document[data-kind]', (docs) => docs.map((d) => d.dataset.kind)),
      ['word-processor', 'chat', 'photos']);
    assert.equal(await page.$eval('.channel h3', (h) => h.textContent), '#general — all of us');
    assert.deepEqual(await page.$eval('.message[data-message="m1"]', (m) =>
      [m.querySelector('.author').textContent, m.querySelector('.text').textContent]), ['Ann', chat.messages[0].text]);
    assert.equal(await page.$$eval('.document[data-kind="chat"] b', (found) => found.length), 0);
    assert.equal(await page.$eval('.album h3', (h) => h.textContent), 'Album: Trip to the coast');
    const shown = await page.$eval(`.photo[data-photo="${kPhoto}"]`, (p) => p.textContent);
    for (const field of ['harbour.jpg', 'favourite', 'Trips', 'Ann', 'sea']) assert.ok(shown.includes(field), `${field} in ${shown}`);
    await page.close();
  });

  test('the agent posting in the chat on an instruction from the box shows in the chat without a reload', async () => {
    const page = await chromium.browser.newPage();
    await page.goto(room.url);
    await page.waitForSelector('.document[data-kind="chat"] .message');
    await page.evaluate(() => { window.__sameLoad = true; });
    await instruct(page, 'Claude: post "hello team" in general');
    await page.waitForFunction(() => [...document.querySelectorAll('.document[data-kind="chat"] .message .text')]
      .some((t) => t.textContent === 'hello team'), { polling: 'mutation', timeout: 30000 });
    assert.equal(await page.evaluate(() => window.__sameLoad), true);
    // The run is recorded in the document the instruction was written in.
    await page.waitForSelector('.document[data-kind="word-processor"] .run[data-run]');
    await page.close();
  });
});

describe('the room page on a document under review', () => {
  const kReviewed = 'The budget grows by 5% and the old plan goes.';
  let room;
  let chromium;
  before(async () => {
    room = await startRoom({ markdown: '# Budget\n', underReview: true });
    chromium = await launchBrowser();
  });
  after(async () => {
    if (process.env.VESK_WEB_TEST_LOG) console.error(room?.log.join('\n'));
    await chromium?.close();
    await room?.stop();
  });

  test('tracked changes show as insertions and deletions; Reject and Accept apply each to the document', async () => {
    const page = await chromium.browser.newPage();
    await page.goto(room.url);
    await page.waitForSelector('.page ins');
    assert.deepEqual(await shownBlocks(page), ['Budget', kReviewed]);
    assert.equal(await page.$eval('.page ins', (i) => i.textContent), 'by 5%');
    assert.equal(await page.$eval('.page del', (d) => d.textContent), 'the old plan');
    const review = await page.$$eval('.review .change', (changes) => changes.map((c) => c.querySelector('.meta').textContent));
    assert.deepEqual(review.sort(), ['deletion by Ben: ', 'insertion by Ann: ']);

    // Rejecting the insertion takes its text out; accepting the deletion does too.
    await page.bringToFront();
    const insertion = await page.$('.review .change:has(ins) button:nth-of-type(2)');
    assert.equal(await insertion.evaluate((b) => b.textContent), 'Reject');
    await insertion.click();
    await page.waitForFunction(() => !document.querySelector('.page ins'), { polling: 'mutation', timeout: 10000 });
    const deletion = await page.$('.review .change:has(del) button:nth-of-type(1)');
    assert.equal(await deletion.evaluate((b) => b.textContent), 'Accept');
    await deletion.click();
    await page.waitForFunction(() => !document.querySelector('.page del'), { polling: 'mutation', timeout: 10000 });

    const expected = 'The budget grows  and  goes.';
    assert.deepEqual(await shownBlocks(page), ['Budget', expected]);
    assert.equal(await page.$('.review'), null);
    assert.match(room.written(), new RegExp(expected.replace('.', '\\.')));
    await page.close();
  });
});

describe('the room page as participants come and go', () => {
  let room;
  let chromium;
  before(async () => {
    room = await startRoom({ markdown: '# Alone\n', spawnAgent: false });
    chromium = await launchBrowser();
  });
  after(async () => {
    await chromium?.close();
    await room?.stop();
  });

  test('an agent joining shows in the participants and is gone from them when it leaves', async () => {
    const page = await chromium.browser.newPage();
    await page.goto(room.url);
    await page.waitForSelector('.page h1');
    const names = () => page.$$eval('#participants [data-participant]', (items) => items.map((li) => li.dataset.participant));
    assert.deepEqual(await names(), []);
    const agent = room.joinAgent();
    try {
      await page.waitForSelector('#participants [data-participant="Claude"]', { timeout: 30000 });
      assert.match(await page.$eval('#participants [data-participant="Claude"]', (li) => li.textContent), /agent · so\.vesk\.word-processor/);
    } finally {
      agent.kill('SIGTERM');
    }
    await page.waitForFunction(() => !document.querySelector('#participants [data-participant]'), { polling: 'mutation', timeout: 30000 });
    assert.deepEqual(await names(), []);
    await page.close();
  });
});
