// Takes the pictures of the dashboard in docs/: the workbench after a request (dashboard.png), and the load
// panel during a run (dashboard-load-live.png) and after it (dashboard-load.png), in Debian's Chromium against
// the real program and a loopback API of its own whose answers take a few milliseconds, spread like a real
// service's.
// Usage (after scripts/setup.sh --tests): node docs/screenshots.mjs [BINARY]   (default build/velmora-studio)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startDashboard, startRecordingServer, stopAll } from '../tests/e2e/dashboard_harness.mjs';

const docs = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(docs, '..', 'build', 'velmora-studio'));

// A fixed seed, so each renewal draws the same latencies.
let seed = 7;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2 ** 31;
  return seed / 2 ** 31;
};
// Mostly 2 to 6 ms, with a tail: the shape of a service with a cache and a database behind it.
const delayMs = () => Math.min(40, 2 + 4 * random() + (random() < 0.15 ? 8 + 20 * random() : 0));

const users = [{ id: 1, name: 'Ada', role: 'admin' }, { id: 2, name: 'Linus', role: 'member' }];
const api = await startRecordingServer(({ method, body }, res) => {
  setTimeout(() => {
    res.writeHead(method === 'POST' ? 201 : 200, { 'content-type': 'application/json', 'x-request-id': 'c0ffee' });
    res.end(method === 'POST' ? JSON.stringify({ id: 3, ...JSON.parse(body || '{}') }) : JSON.stringify({ users, total: users.length }));
  }, delayMs());
});

let browser;
try {
  const dashboard = await startDashboard(binary);
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, colorScheme: 'dark' });
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  await page.goto(dashboard.url);

  // The workbench after a request with a header and a bearer token.
  await page.selectOption('#method', 'POST');
  await page.fill('#url', `${api.url}/v1/users`);
  await page.click('#requestHeadersTab');
  await page.fill('[aria-label="Header name 1"]', 'X-Trace-Id');
  await page.fill('[aria-label="Header value 1"]', 'docs-1');
  await page.click('#requestAuthTab');
  await page.selectOption('#authType', 'bearer');
  await page.fill('#authToken', 'eyJhbGciOiJIUzI1NiJ9.demo');
  await page.click('#requestBodyTab');
  await page.fill('#requestBody', '{\n  "name": "Grace",\n  "role": "member"\n}');
  await page.click('text=Send ⚡');
  await page.waitForFunction(() => document.getElementById('statusBadge').textContent.startsWith('201'));
  await page.evaluate(() => document.activeElement.blur());
  fs.writeFileSync(path.join(docs, 'dashboard.png'), await page.screenshot());

  // The load panel during and after 600 requests from 6 users at 150 a second, with the request's headers,
  // auth and body, and live progress.
  await page.selectOption('#method', 'GET');
  await page.click('role=button[name="Load test"]');
  await page.selectOption('#loadMethod', 'POST');
  await page.fill('#loadConcurrency', '6');
  await page.fill('#loadRequests', '600');
  await page.fill('#loadRate', '150');
  await page.check('#loadLive');
  await page.click('role=button[name="Run"]');
  await page.waitForFunction(() => document.getElementById('loadProgress').value >= 0.4, null, { timeout: 60000 });
  await page.evaluate(() => document.activeElement.blur());
  fs.writeFileSync(path.join(docs, 'dashboard-load-live.png'), await page.screenshot());
  await page.waitForFunction(() => document.getElementById('loadStatus').textContent.startsWith('Finished'), null, { timeout: 60000 });
  fs.writeFileSync(path.join(docs, 'dashboard-load.png'), await page.screenshot());
  console.log(`wrote ${path.join(docs, 'dashboard.png')}, dashboard-load-live.png and dashboard-load.png`);
} finally {
  await browser?.close();
  stopAll();
  await api.close();
}
