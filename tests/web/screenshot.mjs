// Writes a PNG of the room's page once it shows what the caller waits for:
//   node screenshot.mjs URL OUT.png [SELECTOR…]
// Each SELECTOR must match something on the page (within a minute) before the picture is taken.
// Used by scripts/demo; Debian's Chromium, as in the browser tests.
import { launchBrowser } from './room.mjs';

const [url, out, ...selectors] = process.argv.slice(2);
if (!url || !out) {
  console.error('usage: node screenshot.mjs URL OUT.png [SELECTOR…]');
  process.exit(2);
}
const chromium = await launchBrowser();
try {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url);
  for (const selector of selectors) await page.waitForSelector(selector, { timeout: 60000 });
  await page.screenshot({ path: out, fullPage: true });
} finally {
  await chromium.close();
}
