// The dashboard page in a real browser (Debian's Chromium, headless) against the real program and a local
// echo server: requests, badges, the load report, the import list and every failure branch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { freePort, launchBrowser, startDashboard as startProgram, startRecordingServer, stop, stopAll } from './dashboard_harness.mjs';

const binary = process.env.VELMORA_BINARY;

let echo;
let echoUrl;
let seen;
const heldAnswers = [];
let dashboard;
let browser;

const startDashboard = () => startProgram(binary);

before(async () => {
  assert.ok(binary, 'VELMORA_BINARY must name the built program');
  echo = await startRecordingServer(({ url, body }, res) => {
    const status = /^\/status\/(\d+)/.exec(url);
    if (status) {
      res.writeHead(Number(status[1]), { 'content-type': 'text/plain' });
      res.end('status');
    } else if (url.startsWith('/text')) {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('hello');
    } else if (url.startsWith('/empty')) {
      res.writeHead(204);
      res.end();
    } else if (url.startsWith('/held')) {
      // Answered only when the test lets go.
      heldAnswers.push(() => {
        res.writeHead(200, { 'content-type': 'text/plain' });
        res.end('ok');
      });
    } else {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(body);
    }
  });
  echoUrl = echo.url;
  seen = echo.seen;
  dashboard = await startDashboard();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  stopAll();
  for (const release of heldAnswers.splice(0)) release();
  await echo?.close();
});

// A fresh page on the dashboard; every request it makes is recorded.
async function openDashboard(url = dashboard.url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 }, colorScheme: 'dark' });
  const requests = [];
  page.on('request', (request) => requests.push({ url: request.url(), method: request.method(), body: request.postData() }));
  await page.goto(url);
  return { page, requests };
}

const responseText = (page) => page.inputValue('#responseBody');

// Waits until the response area no longer holds `interim`.
async function responseAfter(page, interim) {
  await page.waitForFunction((text) => document.getElementById('responseBody').value !== text, interim);
  return responseText(page);
}

async function send(page, { method = 'GET', url, body = '' }) {
  await page.selectOption('#method', method);
  await page.fill('#url', url);
  await page.fill('#requestBody', body);
  await page.click('text=Send ⚡');
  return responseAfter(page, 'Sending request via native socket engine...');
}

const badges = (page) => page.evaluate(() => ['statusBadge', 'latencyBadge', 'sizeBadge'].map((id) => {
  const badge = document.getElementById(id);
  return { text: badge.textContent, color: getComputedStyle(badge).color };
}));

const emerald = 'rgb(16, 185, 129)';
const cyan = 'rgb(6, 182, 212)';
const red = 'rgb(239, 68, 68)';

test('the page starts in its first state and loads nothing from elsewhere', async () => {
  const { page, requests } = await openDashboard();
  assert.equal(await page.title(), 'Velmora REST Studio');
  const state = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    methods: [...document.querySelectorAll('#method option')].map((o) => `${o.value}=${o.textContent}`),
    method: document.getElementById('method').value,
    url: document.getElementById('url').value,
    urlPlaceholder: document.getElementById('url').placeholder,
    bodyPlaceholder: document.getElementById('requestBody').placeholder,
    responsePlaceholder: document.getElementById('responseBody').placeholder,
    responseReadOnly: document.getElementById('responseBody').readOnly,
    list: document.getElementById('endpointsList').textContent.trim(),
    pillDisplay: getComputedStyle(document.getElementById('metaPill')).display,
    badges: [...document.querySelectorAll('#metaPill .badge')].map((b) => b.textContent),
    sidebar: document.querySelector('.sidebar-header').innerText,
    importButton: document.querySelector('.sidebar button').textContent,
    buttons: [...document.querySelectorAll('.top-bar button')].map((b) => b.textContent),
    background: getComputedStyle(document.body).backgroundColor,
    sidebarWidth: document.querySelector('.sidebar').getBoundingClientRect().width,
    panels: [...document.querySelectorAll('.panels-container > *')].map((p) => Math.round(p.getBoundingClientRect().width)),
    scrolls: document.documentElement.scrollHeight > window.innerHeight,
    external: [...document.querySelectorAll('script[src], link[href], img, iframe')].length,
  }));
  assert.equal(state.lang, 'en');
  assert.deepEqual(state.methods, ['GET=GET', 'POST=POST', 'PUT=PUT', 'DELETE=DELETE', 'PATCH=PATCH']);
  assert.equal(state.method, 'GET');
  assert.match(state.url, /^https:\/\/[^/]+\/get$/);
  assert.match(state.urlPlaceholder, /^https:\/\/[^/]+\/v1\/resource$/);
  assert.equal(state.bodyPlaceholder, '{\n  "query": "velmora",\n  "limit": 10\n}');
  assert.equal(state.responsePlaceholder, 'Response JSON will appear here instantly...');
  assert.ok(state.responseReadOnly);
  assert.equal(state.list, 'No collections imported yet. Click "Import Postman JSON" or fire requests directly.');
  assert.equal(state.pillDisplay, 'none');
  assert.deepEqual(state.badges, ['200 OK', '0.0 ms', '0 B']);
  assert.equal(state.sidebar.replace(/\s+/g, ' ').trim(), '⚡ REST STUDIO Velmora • 15MB RAM');
  assert.equal(state.importButton, '📥 Import Postman JSON');
  assert.deepEqual(state.buttons, ['Send ⚡', 'Stress Test 🚀']);
  assert.equal(state.background, 'rgb(6, 9, 14)');
  assert.equal(state.sidebarWidth, 280);
  assert.equal(state.panels.length, 2);
  assert.ok(Math.abs(state.panels[0] - state.panels[1]) <= 1, `equal panels: ${state.panels}`);
  assert.ok(!state.scrolls);
  assert.equal(state.external, 0);
  assert.deepEqual(requests.map((r) => r.url), [dashboard.url]);
  await page.close();
});

test('a POST with a JSON body fills the badges and shows the answer indented', async () => {
  const { page, requests } = await openDashboard();
  const body = '{"name":"velmora","tags":[1,{"k":null}],"10":"ten","2":"two"}';
  const shown = await send(page, { method: 'POST', url: `${echoUrl}/echo`, body: `  \n${body}\n  ` });
  // Members stay in their order (numeric keys too), two spaces per level.
  assert.equal(shown, '{\n  "name": "velmora",\n  "tags": [\n    1,\n    {\n      "k": null\n    }\n  ],\n  "10": "ten",\n  "2": "two"\n}');
  const echoed = seen.at(-1);
  assert.equal(echoed.method, 'POST');
  assert.equal(echoed.body, body);
  const call = requests.find((r) => r.url.endsWith('/api/execute'));
  assert.equal(call.method, 'POST');
  assert.equal(call.body, JSON.stringify({ method: 'POST', url: `${echoUrl}/echo`, body }));
  const [status, latency, size] = await badges(page);
  assert.deepEqual(status, { text: '200 OK', color: emerald });
  assert.match(latency.text, /^\d+\.\d\d ms$/);
  assert.equal(latency.color, cyan);
  assert.deepEqual(size, { text: `${Buffer.byteLength(body)} B`, color: 'rgb(229, 169, 60)' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('metaPill')).display), 'flex');
  // For the picture: the sent body laid out like the answer, and no focus ring.
  await page.evaluate((text) => { document.getElementById('requestBody').value = indentJson(text); document.activeElement.blur(); }, body);
  // The page as laid out can be pictured (docs/screenshots.mjs takes the pictures in docs/).
  const picture = await page.screenshot();
  assert.ok(picture.length > 0);
  await page.close();
});

test('status colours, plain and empty answers, and a blank body sent as null', async () => {
  const { page, requests } = await openDashboard();
  await send(page, { url: `${echoUrl}/status/399` });
  assert.equal((await badges(page))[0].color, emerald);
  await send(page, { url: `${echoUrl}/status/400` });
  assert.deepEqual((await badges(page))[0], { text: '400 Bad Request', color: red });
  assert.equal(await send(page, { url: `${echoUrl}/text` }), 'hello');
  assert.equal(await send(page, { url: `${echoUrl}/empty`, body: '  \n\t ' }), '');
  assert.equal((await badges(page))[2].text, '0 B');
  const last = requests.filter((r) => r.url.endsWith('/api/execute')).at(-1);
  assert.equal(JSON.parse(last.body).body, null);
  assert.equal(seen.at(-1).body, '');
  await page.close();
});

test('a failed execution shows the failure branch', async () => {
  const { page } = await openDashboard();
  const shown = await send(page, { url: `http://127.0.0.1:${await freePort()}/` });
  assert.match(shown, /^Error: ./);
  await page.close();
});

test('a load test runs through the input dialog and shows the report', async () => {
  const { page, requests } = await openDashboard();
  await page.fill('#url', `${echoUrl}/held`);
  const asked = new Promise((resolve) => page.once('dialog', async (dialog) => {
    resolve({ type: dialog.type(), message: dialog.message(), offered: dialog.defaultValue() });
    await dialog.accept(' 12abc');
  }));
  await page.click('text=Stress Test 🚀');
  assert.deepEqual(await asked, { type: 'prompt', message: 'Enter total requests for load test (e.g. 100):', offered: '50' });
  // The target holds the requests, so the interim text stays until they are let go.
  const firing = 'Firing  12abc concurrent stress requests via native asynchronous engine...';
  await page.waitForFunction((text) => document.getElementById('responseBody').value === text, firing);
  for (let i = 0; i < 500 && heldAnswers.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
  const releaser = setInterval(() => { for (const release of heldAnswers.splice(0)) release(); }, 20);
  const report = (await responseAfter(page, firing)).split('\n');
  clearInterval(releaser);

  const call = requests.find((r) => r.url.endsWith('/api/load'));
  assert.equal(call.body, JSON.stringify({ method: 'GET', url: `${echoUrl}/held`, virtual_users: 10, total_requests: 12 }));
  const rule = '='.repeat(61);
  assert.equal(report.length, 16);
  assert.deepEqual([report[0], report[1], report[2], report[15]], [rule, '  🚀 VELMORA LOAD TEST REPORT', rule, rule]);
  assert.equal(report[3], `Target URL         : ${echoUrl}/held`);
  assert.equal(report[4], 'Total Requests     : 12');
  assert.equal(report[5], 'Successful (2xx)   : 12');
  assert.equal(report[6], 'Failed / Dropped   : 0');
  assert.match(report[7], /^Elapsed Time       : \d+\.\d{3} seconds$/);
  assert.match(report[8], /^Throughput \(RPS\)   : \d+\.\d req\/sec$/);
  const latencyLabels = ['Average Latency', 'Minimum Latency', 'Maximum Latency', 'Percentile p50', 'Percentile p90', 'Percentile p99'];
  latencyLabels.forEach((label, i) => assert.match(report[9 + i], new RegExp(`^${label.padEnd(19)}: \\d+\\.\\d\\d ms$`)));
  await page.close();
});

test('a load-test count without digits is sent as null and ends in the failure branch', async () => {
  const { page, requests } = await openDashboard();
  page.once('dialog', (dialog) => dialog.accept('abc'));
  await page.click('text=Stress Test 🚀');
  const shown = await responseAfter(page, 'Firing abc concurrent stress requests via native asynchronous engine...');
  assert.match(shown, /^Load test error: ./);
  assert.equal(JSON.parse(requests.find((r) => r.url.endsWith('/api/load')).body).total_requests, null);
  await page.close();
});

test('cancelled or empty dialogs change nothing', async () => {
  const { page, requests } = await openDashboard();
  await page.evaluate(() => { document.getElementById('responseBody').value = 'kept'; });
  const before = await page.content();
  for (const [button, answer] of [['Stress Test 🚀', null], ['Stress Test 🚀', ''], ['📥 Import Postman JSON', null], ['📥 Import Postman JSON', '']]) {
    const handled = new Promise((resolve) => page.once('dialog', async (dialog) => {
      await (answer === null ? dialog.dismiss() : dialog.accept(answer));
      resolve(dialog.message());
    }));
    await page.click(`text=${button}`);
    await handled;
  }
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  assert.equal(await responseText(page), 'kept');
  assert.equal(await page.content(), before);
  assert.deepEqual(requests.map((r) => r.url), [dashboard.url]);
  await page.close();
});

// Accepts the next dialog with `answer` and resolves with the message of the one after it (if expected).
function answerPrompt(page, answer, expectAlert) {
  return new Promise((resolve) => {
    page.once('dialog', async (prompt) => {
      if (!expectAlert) {
        await prompt.accept(answer);
        resolve(null);
        return;
      }
      page.once('dialog', async (alert) => {
        const message = { type: alert.type(), text: alert.message() };
        await alert.accept();
        resolve(message);
      });
      await prompt.accept(answer);
    });
  });
}

test('importing a collection lists its endpoints as text, and clicking one fills the top bar', async () => {
  const { page } = await openDashboard();
  const collection = {
    info: { name: 'Orders <b>API</b> & co', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
    item: [
      { name: 'a<b>c</b><img src=x onerror="document.title=1">', request: { method: 'GET', url: 'https://shop.example/orders' } },
      { name: 'Folder', item: [{ name: 'Options', request: { method: 'OPTIONS', url: 'https://shop.example/any' } }] },
      { name: 'Create', request: { method: 'POST', url: { raw: 'https://shop.example/orders' } } },
    ],
  };
  const noAlert = answerPrompt(page, JSON.stringify(collection), false);
  await page.click('text=📥 Import Postman JSON');
  await noAlert;
  await page.waitForSelector('.endpoint-item');
  const list = await page.evaluate(() => {
    const root = document.getElementById('endpointsList');
    return {
      heading: root.firstElementChild.textContent,
      headingColor: getComputedStyle(root.firstElementChild).color,
      items: [...root.querySelectorAll('.endpoint-item')].map((item) => ({
        text: item.textContent,
        labelColor: getComputedStyle(item.firstElementChild).color,
      })),
      markup: root.querySelectorAll('b, img').length,
    };
  });
  assert.equal(list.heading, '📁 Orders <b>API</b> & co (3)');
  assert.equal(list.headingColor, emerald);
  assert.deepEqual(list.items, [
    { text: 'GET a<b>c</b><img src=x onerror="document.title=1">', labelColor: emerald },
    { text: 'OPTIONS Options', labelColor: cyan },
    { text: 'POST Create', labelColor: cyan },
  ]);
  assert.equal(list.markup, 0);
  assert.equal(await page.title(), 'Velmora REST Studio');

  await page.fill('#requestBody', 'untouched');
  await page.click('.endpoint-item >> nth=1');
  assert.equal(await page.inputValue('#method'), '');
  assert.equal(await page.inputValue('#url'), 'https://shop.example/any');
  await page.click('.endpoint-item >> nth=2');
  assert.equal(await page.inputValue('#method'), 'POST');
  assert.equal(await page.inputValue('#url'), 'https://shop.example/orders');
  assert.equal(await page.inputValue('#requestBody'), 'untouched');

  // A failed import leaves the list; a second import replaces it.
  const failed = answerPrompt(page, '{"info": nope', true);
  await page.click('text=📥 Import Postman JSON');
  const alert = await failed;
  assert.equal(alert.type, 'alert');
  assert.ok(alert.text.startsWith('Import failed: Invalid JSON format: '), alert.text);
  assert.equal(await page.locator('.endpoint-item').count(), 3);

  const second = answerPrompt(page, '{"info":{"name":"Empty"},"item":[]}', false);
  await page.click('text=📥 Import Postman JSON');
  await second;
  await page.waitForFunction(() => document.getElementById('endpointsList').textContent === '📁 Empty (0)');
  await page.close();
});

test('an unreachable server gives the three failure messages', async () => {
  const lost = await startDashboard();
  const { page } = await openDashboard(lost.url);
  stop(lost.child);
  await new Promise((resolve) => (lost.child.exitCode !== null || lost.child.signalCode !== null ? resolve() : lost.child.once('exit', resolve)));

  assert.match(await send(page, { url: `${echoUrl}/echo` }), /^Error: ./);
  page.once('dialog', (dialog) => dialog.accept('5'));
  await page.click('text=Stress Test 🚀');
  assert.match(await responseAfter(page, 'Firing 5 concurrent stress requests via native asynchronous engine...'), /^Load test error: ./);
  const failed = answerPrompt(page, '{}', true);
  await page.click('text=📥 Import Postman JSON');
  const alert = await failed;
  assert.match(alert.text, /^Import error: ./);
  await page.close();
});
