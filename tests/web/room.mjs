// A room for the page's tests: vesk-room --web holding a Markdown-made word-processor document,
// with the agent (keyword vocabulary) spawned into it, and Debian's Chromium to look at the page.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import puppeteer from 'puppeteer-core';

export const kWorkspace = '6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10';
export const kRecord = 'file:/tests/brief.vdoc';

function agentOptions(extra) {
  return ['--workspace', kWorkspace, '--record', kRecord, '--no-model', '--pace-ms', '300', '--settle-ms', '0', ...extra];
}

function binary(name) {
  const file = process.env[name];
  if (!file) throw new Error(`${name} names no program: run the test through ctest`);
  return file;
}

// Starts the room; resolves once it printed the page's URL (its first line).
// `holds`: further application documents, {app, kind: 'chat' | 'photos', description}, made with
// vesk-doc new from their JSON description and held with --hold. `underReview`: the document gets
// a paragraph with pending tracked changes (see tracked_changes_fixture.cc).
// `spawnAgent: false` starts the room alone; `joinAgent()` then brings an agent in, as a process of
// its own that can be stopped.
export async function startRoom({ markdown, roomArgs = [], agentArgs = [], holds = [], underReview = false, spawnAgent = true }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-web-'));
  fs.writeFileSync(path.join(dir, 'brief.md'), markdown);
  const holdArgs = [];
  for (const [i, hold] of holds.entries()) {
    const description = path.join(dir, `hold-${i}.json`);
    fs.writeFileSync(description, JSON.stringify(hold.description));
    const made = path.join(dir, `hold-${i}.automerge`);
    execFileSync(binary('VESK_DOC_BIN'), ['new', `--${hold.kind}`, description, '-o', made]);
    holdArgs.push('--hold', `${hold.app}=${made},${path.join(dir, `hold-${i}-out.automerge`)}`);
  }
  execFileSync(binary('VESK_DOC_BIN'), ['new', '--markdown', path.join(dir, 'brief.md'), '-o', path.join(dir, 'in.automerge')]);
  if (underReview) {
    fs.renameSync(path.join(dir, 'in.automerge'), path.join(dir, 'plain.automerge'));
    execFileSync(binary('VESK_TRACKED_FIXTURE_BIN'), [path.join(dir, 'plain.automerge'), path.join(dir, 'in.automerge')]);
  }
  const out = path.join(dir, 'out.automerge');
  const child = spawn(binary('VESK_ROOM_BIN'), [
    '--web', '127.0.0.1:0', '--listen', path.join(dir, 'room.sock'), '--room', kWorkspace, '--record', kRecord,
    '--document', path.join(dir, 'in.automerge'), '--out', out, ...holdArgs, ...roomArgs,
    ...(spawnAgent ? ['--spawn', '--', binary('VESK_AGENT_BIN'), ...agentOptions(agentArgs)] : []),
  ], { stdio: ['ignore', 'pipe', 'inherit'] });
  const log = [];
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      if (log.length === 0) resolve(line);
      log.push(line);
    });
    child.on('exit', (code) => reject(new Error(`vesk-room exited with ${code} before it served the page`)));
  });
  return {
    url,
    out,
    log,
    // An agent joining through the room's socket; resolves to its process.
    joinAgent() {
      return spawn(binary('VESK_AGENT_BIN'), [...agentOptions([]), '--endpoint', path.join(dir, 'room.sock')],
        { stdio: ['ignore', 'ignore', 'inherit'] });
    },
    // The body of the document the room wrote last, as vesk-doc text prints it.
    written: () => execFileSync(binary('VESK_DOC_BIN'), ['text', out], { encoding: 'utf8' }),
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on('exit', resolve)));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    dumpio: !!process.env.VESK_WEB_DUMPIO,
    userDataDir: dir,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The texts of the held document's blocks as the page shows them, in order (tables as "[table RxC]").
export function shownBlocks(page) {
  return page.evaluate(() => {
    const doc = document.querySelector('.document[data-kind="word-processor"] .page');
    if (!doc) return null;
    const out = [];
    for (const shown of doc.children) {
      // Carets carry their participant's name; they are no part of the text.
      const node = shown.cloneNode(true);
      for (const caret of node.querySelectorAll('.caret')) caret.remove();
      if (node.tagName === 'TABLE') out.push(`[table ${node.rows.length}x${node.rows[0] ? node.rows[0].cells.length : 0}]`);
      else if (node.tagName === 'UL' || node.tagName === 'OL') for (const li of node.children) out.push('- ' + li.textContent);
      else out.push(node.textContent.replace(/\s+$/, ''));
    }
    return out;
  });
}

// Writes `text` in the page's instruction box and sends it.
export async function instruct(page, text) {
  // Headless Chromium takes input only in the tab in front.
  await page.bringToFront();
  await page.type('#instruction', text);
  await page.click('#instruct button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('answer').textContent !== '', { polling: 'mutation' });
}
