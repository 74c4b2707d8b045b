// The dashboard as a workbench, in a real browser against the real program and a local echo server:
// request headers and auth, the response views, copy as curl, history, collections, the load panel, the
// keyboard and accessibility.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { freePort, launchBrowser, startDashboard, startRecordingServer, stopAll } from './dashboard_harness.mjs';

const binary = process.env.VELMORA_BINARY;
const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let echo;
let echoUrl;
let seen;
let mixedCount = 0;
// Answers of /hold requests, kept until a test releases them.
const held = [];
let dashboard;
let browser;

before(async () => {
  assert.ok(binary, 'VELMORA_BINARY must name the built program');
  echo = await startRecordingServer(({ url, body }, res) => {
    const status = /^\/status\/(\d+)/.exec(url);
    if (url.startsWith('/mixed')) {
      // Every fourth request of the run is refused.
      mixedCount += 1;
      res.writeHead(mixedCount % 4 === 0 ? 503 : 200);
      res.end('mixed');
    } else if (status) {
      res.writeHead(Number(status[1]), { 'content-type': 'text/plain' });
      res.end('status');
    } else if (url.startsWith('/hold')) {
      held.push(res);
    } else if (url.startsWith('/slow')) {
      // Slow enough that a run lasts while the page watches it.
      setTimeout(() => { res.writeHead(200); res.end('slow'); }, 100);
    } else if (url.startsWith('/reply')) {
      res.writeHead(201, { 'content-type': 'application/json', 'x-reply': 'r1', 'set-cookie': 'a=1' });
      res.end('{"made":[1,2]}');
    } else {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(body);
    }
  });
  echoUrl = echo.url;
  seen = echo.seen;
  dashboard = await startDashboard(binary);
  browser = await launchBrowser();
});

after(async () => {
  for (const res of held.splice(0)) res.destroy();
  await browser?.close();
  stopAll();
  await echo?.close();
});

// A fresh page (in a context of its own, so with an empty history); every API call it makes is recorded.
async function openDashboard(options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, colorScheme: 'dark', ...options });
  const page = await context.newPage();
  const calls = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/api/')) calls.push({ path: new URL(request.url()).pathname, body: request.postData() });
  });
  await page.goto(dashboard.url);
  return { page, calls, close: () => context.close() };
}

const requestTab = (page, name) => page.click(`[aria-label="Request parts"] >> role=tab[name=/^${name}/]`);
const responseTab = (page, name) => page.click(`[aria-label="Response views"] >> role=tab[name="${name}"]`);

// Fills the editor through its controls: method, URL, body (of a type and language, with GraphQL
// variables), header rows ({ name, value, off }) and auth settings (the ids of the auth fields with their
// values).
async function fillRequest(page, { method = 'GET', url, body = '', bodyType = 'raw', bodyLanguage = '', variables = '', headers = [],
  auth = null }) {
  await page.selectOption('#method', method);
  await page.fill('#url', url);
  await page.selectOption('#bodyType', 'raw');
  await page.fill('#requestBody', body);
  await page.selectOption('#bodyLanguage', bodyLanguage);
  await page.selectOption('#bodyType', bodyType);
  if (bodyType === 'graphql') await page.fill('#graphqlVariables', variables);
  if (headers.length) {
    await requestTab(page, 'Headers');
    for (const [i, header] of headers.entries()) {
      if (i > 0) await page.click('text=+ Add header');
      await page.fill(`[aria-label="Header name ${i + 1}"]`, header.name);
      await page.fill(`[aria-label="Header value ${i + 1}"]`, header.value);
      if (header.off) await page.uncheck(`[aria-label="Send header ${i + 1}"]`);
    }
  }
  if (auth) {
    await requestTab(page, 'Auth');
    await page.selectOption('#authType', auth.authType);
    for (const [id, value] of Object.entries(auth)) {
      if (id === 'authType') continue;
      if (id === 'authKeyPlace') await page.selectOption('#authKeyPlace', value);
      else await page.fill(`#${id}`, value);
    }
  }
  await requestTab(page, 'Body');
}

// Sends with the button and waits for the answer in the body view.
async function send(page) {
  const before = seen.length;
  await page.click('text=Send ⚡');
  await page.waitForFunction(() => !document.getElementById('responseBody').value.startsWith('Sending'));
  return { shown: await page.inputValue('#responseBody'), received: seen.slice(before) };
}

async function axeViolations(page) {
  await page.addScriptTag({ path: axePath });
  return page.evaluate(async () => (await axe.run(document)).violations);
}

async function seriousViolations(page) {
  return (await axeViolations(page)).filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Every violation, whatever its impact.
const allViolations = async (page) => (await axeViolations(page)).map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);

test('header rows and each auth type reach the server as sent', async () => {
  const basic = 'Basic ' + Buffer.from('zoë:p:w').toString('base64');
  const cases = [
    { name: 'rows, a disabled one, a later spelling replacing an earlier one',
      headers: [{ name: 'X-One', value: '1' }, { name: 'X-Off', value: '2', off: true }, { name: 'x-one', value: 'later' },
        { name: 'X-Empty', value: '' }],
      expect: { 'x-one': 'later', 'x-empty': '' }, absent: ['x-off', 'authorization'] },
    { name: 'bearer token', auth: { authType: 'bearer', authToken: 't0k.en' }, expect: { authorization: 'Bearer t0k.en' } },
    { name: 'basic, UTF-8 user and a colon in the password', auth: { authType: 'basic', authUser: 'zoë', authPassword: 'p:w' },
      expect: { authorization: basic } },
    { name: 'API key as a header', auth: { authType: 'apikey', authKeyName: 'X-Api-Key', authKeyValue: 'k1', authKeyPlace: 'header' },
      expect: { 'x-api-key': 'k1' } },
    { name: 'API key as a query parameter', path: '/echo?q=1#top',
      auth: { authType: 'apikey', authKeyName: 'api key', authKeyValue: 'a&b', authKeyPlace: 'query' },
      expect: {}, absent: ['api key'], query: '/echo?q=1&api%20key=a%26b' },
    { name: 'auth replaces a table header of the same name', headers: [{ name: 'authorization', value: 'from the table' }],
      auth: { authType: 'bearer', authToken: 'wins' }, expect: { authorization: 'Bearer wins' } },
  ];
  for (const c of cases) {
    const { page, calls, close } = await openDashboard();
    await fillRequest(page, { method: 'POST', url: echoUrl + (c.path ?? '/echo'), body: '{"a":1}', headers: c.headers ?? [], auth: c.auth });
    const { received } = await send(page);
    assert.equal(received.length, 1, c.name);
    const [got] = received;
    for (const [name, value] of Object.entries(c.expect)) assert.equal(got.headers[name], value, `${c.name}: ${name}`);
    for (const name of c.absent ?? []) assert.ok(!(name in got.headers), `${c.name}: ${name} absent`);
    assert.equal(got.url, c.query ?? '/echo', c.name);
    assert.equal(got.body, '{"a":1}', c.name);
    const call = JSON.parse(calls.find((x) => x.path === '/api/execute').body);
    assert.deepEqual(Object.keys(call), Object.keys(c.expect).length ? ['method', 'url', 'headers', 'body'] : ['method', 'url', 'body'], c.name);
    await close();
  }
});

test('an invalid header name is shown inline and nothing is sent until it is mended', async () => {
  const { page, calls, close } = await openDashboard();
  await fillRequest(page, { url: `${echoUrl}/echo`, headers: [{ name: 'X Bad', value: '1' }] });
  await requestTab(page, 'Headers');
  const nameField = page.locator('[aria-label="Header name 1"]');
  assert.equal(await nameField.getAttribute('aria-invalid'), 'true');
  const fault = page.locator(`#${await nameField.getAttribute('aria-describedby')}`);
  assert.match(await fault.textContent(), /^Not a valid header name/);
  assert.ok(await fault.isVisible());

  // Sending from the body tab brings the faulty row back into view, with the focus on it.
  await requestTab(page, 'Body');
  await page.click('text=Send ⚡');
  assert.equal(await page.inputValue('#responseBody'), 'Error: "X Bad" is not a valid header name');
  assert.ok(await nameField.isVisible());
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Header name 1');
  assert.deepEqual(calls, []);

  await nameField.fill('X-Good');
  assert.equal(await nameField.getAttribute('aria-invalid'), 'false');
  assert.ok(!(await fault.isVisible()));
  const { received } = await send(page);
  assert.equal(received[0].headers['x-good'], '1');
  await close();
});

test('the response views show the headers and the raw answer, and the curl command repeats the request', async () => {
  const { page, close } = await openDashboard({ permissions: ['clipboard-read', 'clipboard-write'] });
  await fillRequest(page, { method: 'PUT', url: `${echoUrl}/reply`, body: `{"it's":"quoted"}`,
    headers: [{ name: 'X-Trace', value: 'a b' }], auth: { authType: 'bearer', authToken: 'tok' } });
  const { shown, received } = await send(page);
  assert.equal(shown, '{\n  "made": [\n    1,\n    2\n  ]\n}');

  await responseTab(page, 'Headers');
  const rows = await page.$$eval('#responseHeaderRows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(rows.filter(([name]) => ['content-type', 'set-cookie', 'x-reply'].includes(name)),
    [['content-type', 'application/json'], ['set-cookie', 'a=1'], ['x-reply', 'r1']]);
  assert.ok(!(await page.isVisible('#responseBody')));
  await responseTab(page, 'Raw');
  const raw = await page.inputValue('#responseRaw');
  assert.ok(raw.startsWith('201 Created\n'), raw);
  assert.ok(raw.includes('\nx-reply: r1\n'), raw);
  assert.ok(raw.endsWith('\n\n{"made":[1,2]}'), raw);

  await page.click('text=Copy as curl');
  await page.waitForFunction(() => document.getElementById('copyStatus').textContent === 'Copied');
  const command = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(command, /^curl -X PUT /);
  const before = seen.length;
  // Run by a shell, as pasted; the echo server lives in this process, so the wait must not block it.
  const stdout = await new Promise((resolve, reject) => execFile('sh', ['-c', `${command} --silent --show-error --noproxy '*' --max-time 10`],
    { timeout: 15000 }, (error, out, err) => (error ? reject(new Error(err || error.message)) : resolve(out))));
  assert.equal(stdout, '{"made":[1,2]}');
  const [again] = seen.slice(before);
  assert.equal(again.method, received[0].method);
  assert.equal(again.url, received[0].url);
  assert.equal(again.body, received[0].body);
  for (const name of ['authorization', 'x-trace']) assert.equal(again.headers[name], received[0].headers[name], name);
  await close();
});

test('history keeps the last 50 requests, restores one into the editor and clears', async () => {
  const { page, close } = await openDashboard();
  await fillRequest(page, { method: 'POST', url: `${echoUrl}/first`, body: '{"n":1}',
    headers: [{ name: 'X-Kept', value: 'yes' }, { name: 'X-Off', value: 'no', off: true }],
    auth: { authType: 'basic', authUser: 'u', authPassword: 'p' } });
  await send(page);
  await page.reload();
  await fillRequest(page, { url: `${echoUrl}/second` });
  await send(page);

  const entries = () => page.$$eval('#historyList .history-entry', (buttons) => buttons.map((b) => b.innerText));
  const listed = await entries();
  assert.equal(listed.length, 2);
  assert.match(listed[0], new RegExp(`^GET\\s+${echoUrl}/second\\s+200 · \\d+\\.\\d\\d ms · \\d\\d:\\d\\d:\\d\\d$`));
  assert.match(listed[1], new RegExp(`^POST\\s+${echoUrl}/first\\s+200 · `));

  await page.click('#historyList li:nth-child(2) button');
  assert.equal(await page.inputValue('#method'), 'POST');
  assert.equal(await page.inputValue('#url'), `${echoUrl}/first`);
  assert.equal(await page.inputValue('#requestBody'), '{"n":1}');
  await requestTab(page, 'Headers');
  const rows = await page.$$eval('#headerRows tr', (trs) => trs.map((tr) => [tr.querySelector('[type=checkbox]').checked,
    tr.querySelector('.header-name').value, tr.querySelector('.header-value').value]));
  assert.deepEqual(rows, [[true, 'X-Kept', 'yes'], [false, 'X-Off', 'no']]);
  assert.equal(await page.inputValue('#authType'), 'basic');
  assert.equal(await page.inputValue('#authUser'), 'u');
  // The password was not kept: it is typed again.
  await requestTab(page, 'Auth');
  assert.equal(await page.inputValue('#authPassword'), '');
  await page.fill('#authPassword', 'p');
  const { received } = await send(page);
  assert.equal(received[0].url, '/first');
  assert.equal(received[0].headers['x-kept'], 'yes');
  assert.equal(received[0].headers.authorization, 'Basic ' + Buffer.from('u:p').toString('base64'));

  // A full history drops the oldest entry.
  await page.evaluate(() => localStorage.setItem('velmora.history', JSON.stringify(Array.from({ length: 50 },
    (_, i) => ({ kind: 'request', method: 'GET', url: `http://old/${i}`, status: '200', latency_ms: 1, time: 0 })))));
  await page.reload();
  await fillRequest(page, { url: `${echoUrl}/newest` });
  await send(page);
  const full = await entries();
  assert.equal(full.length, 50);
  assert.ok(full[0].includes('/newest'));
  assert.ok(full[49].includes('http://old/48'));

  await page.click('text=Clear');
  assert.deepEqual(await entries(), []);
  await page.reload();
  assert.deepEqual(await entries(), []);
  assert.equal(await page.evaluate(() => localStorage.getItem('velmora.history')), null);
  await close();
});

test('the history keeps no secret, and a restored entry asks for it again', async () => {
  const cases = [
    { name: 'bearer token', auth: { authType: 'bearer', authToken: 's3cret-token' }, secret: 's3cret-token', field: '#authToken',
      hint: 'The token is not kept in the history: enter it again.', kept: { authType: 'bearer' } },
    { name: 'basic password', auth: { authType: 'basic', authUser: 'ann', authPassword: 's3cret-pass' }, secret: 's3cret-pass',
      field: '#authPassword', hint: 'The password is not kept in the history: enter it again.', kept: { authType: 'basic', authUser: 'ann' } },
    { name: 'API key value', auth: { authType: 'apikey', authKeyName: 'X-Key', authKeyValue: 's3cret-key', authKeyPlace: 'query' },
      secret: 's3cret-key', field: '#authKeyValue', hint: 'The key value is not kept in the history: enter it again.',
      kept: { authType: 'apikey', authKeyName: 'X-Key', authKeyPlace: 'query' } },
    { name: 'credential header in the table', headers: [{ name: 'Cookie', value: 'sid=s3cret-cookie' }, { name: 'X-Plain', value: 'shown' }],
      secret: 's3cret-cookie', field: '[aria-label="Header value 1"]', kept: { authType: 'none' } },
  ];
  for (const c of cases) {
    const { page, close } = await openDashboard();
    await fillRequest(page, { method: 'POST', url: `${echoUrl}/secret`, body: '{"b":2}', headers: c.headers ?? [], auth: c.auth });
    await send(page);
    const stored = await page.evaluate(() => localStorage.getItem('velmora.history'));
    assert.ok(!stored.includes(c.secret), `${c.name}: ${stored}`);
    const [entry] = JSON.parse(stored);
    for (const [id, value] of Object.entries(c.kept)) assert.equal(entry.auth[id], value, `${c.name}: ${id}`);

    await page.reload();
    await page.click('#historyList li:first-child button');
    assert.equal(await page.inputValue('#requestBody'), '{"b":2}', c.name);
    const field = page.locator(c.field);
    assert.equal(await field.inputValue(), '', c.name);
    assert.ok(await field.isVisible(), `${c.name}: in view`);
    assert.equal(await field.getAttribute('placeholder'), 'Not kept in the history: enter it again', c.name);
    if (c.hint) {
      assert.equal(await page.textContent('#authSecretHint'), c.hint, c.name);
      assert.ok(await page.isVisible('#authSecretHint'), c.name);
      assert.equal(await field.getAttribute('aria-describedby'), 'authSecretHint', c.name);
    } else {
      assert.equal(await page.inputValue('[aria-label="Header value 2"]'), 'shown', c.name);
    }
    await field.focus();
    assert.ok(await field.evaluate((input) => input === document.activeElement), `${c.name}: focusable`);
    await field.fill(c.headers ? 'sid=again' : 'again');
    assert.ok(!(await page.isVisible('#authSecretHint')), `${c.name}: hint gone once typed`);
    assert.deepEqual(await seriousViolations(page), [], c.name);
    await close();
  }

  // Entries stored with their secrets are rid of them when the page opens.
  const { page, close } = await openDashboard();
  await page.evaluate(() => localStorage.setItem('velmora.history', JSON.stringify([{ kind: 'request', method: 'GET', url: 'http://old/',
    headers: [{ on: true, name: 'authorization', value: 'Bearer old-secret' }], auth: { authType: 'bearer', authToken: 'old-secret' },
    body: '', status: '200', latency_ms: 1, time: 0 }])));
  await page.reload();
  const stored = await page.evaluate(() => localStorage.getItem('velmora.history'));
  assert.ok(stored.includes('http://old/') && !stored.includes('old-secret'), stored);
  await close();
});

test('the focus follows the layout, and Ctrl+Enter or Cmd+Enter sends from anywhere', async () => {
  const { page, close } = await openDashboard();
  const order = [];
  for (let i = 0; i < 13; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent));
  }
  assert.deepEqual(order, ['📥 Import Postman JSON', 'Clear', 'Method', 'URL', 'Send ⚡', 'Stress Test 🚀', 'Theme', 'Body',
    'Body type', 'Body language', 'Request body', 'Body', 'Copy as curl']);

  for (const [key, path, field] of [['Control+Enter', '/ctrl', '#requestBody'], ['Meta+Enter', '/meta', '#url']]) {
    await page.fill('#url', echoUrl + path);
    await page.focus(field);
    const before = seen.length;
    await page.keyboard.press(key);
    await page.waitForFunction((text) => document.getElementById('historyList').textContent.includes(text), path);
    assert.deepEqual(seen.slice(before).map((r) => r.url), [path], key);
  }
  await close();
});

test('no serious or critical accessibility violations in any view', async () => {
  const { page, close } = await openDashboard();
  assert.deepEqual(await seriousViolations(page), [], 'first state');
  await fillRequest(page, { method: 'POST', url: `${echoUrl}/reply`, body: '{}', headers: [{ name: 'X Bad', value: '1' }, { name: 'X-Ok', value: '2', off: true }] });
  await requestTab(page, 'Headers');
  assert.deepEqual(await seriousViolations(page), [], 'headers with an invalid name');
  await page.fill('[aria-label="Header name 1"]', 'X-Good');
  await send(page);
  for (const view of ['Headers', 'Raw']) {
    await responseTab(page, view);
    assert.deepEqual(await seriousViolations(page), [], `response ${view}`);
  }
  await requestTab(page, 'Auth');
  for (const type of ['bearer', 'basic', 'apikey']) {
    await page.selectOption('#authType', type);
    assert.deepEqual(await seriousViolations(page), [], `auth ${type}`);
  }
  for (const panel of ['Load test', 'Collection run']) {
    await page.click(`role=button[name="${panel}"]`);
    assert.deepEqual(await seriousViolations(page), [], panel);
  }
  await close();
});

// The states a user passes through, in order, on one page: first load, an answer, a failure, a load run.
async function walkStates(page, check) {
  await check('first load');
  await page.fill('#url', `${echoUrl}/reply`);
  await send(page);
  await check('after a request');
  await page.fill('#url', `http://127.0.0.1:${await freePort()}/`);
  await send(page);
  await check('after a failed request');
  await page.fill('#url', `${echoUrl}/load`);
  await page.click('#loadToggle');
  await page.fill('#loadRequests', '5');
  await page.click('#loadRun');
  await page.waitForFunction(() => document.getElementById('loadStatus').textContent.startsWith('Finished'));
  await check('the load panel after a run');
}

test('no accessibility violation of any impact from first load to a finished load run, dark or light', async () => {
  for (const colorScheme of ['dark', 'light']) {
    const { page, close } = await openDashboard({ colorScheme });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), colorScheme);
    await walkStates(page, async (state) => assert.deepEqual(await allViolations(page), [], `${colorScheme}: ${state}`));
    await close();
  }
});

test('the theme follows the system until the switch in the top bar overrides it, and the choice is kept', async () => {
  const { page, close } = await openDashboard({ colorScheme: 'light' });
  const theme = () => page.evaluate(() => [document.documentElement.dataset.theme, getComputedStyle(document.body).backgroundColor]);
  assert.deepEqual(await theme(), ['light', 'rgb(248, 250, 252)']);
  assert.equal(await page.inputValue('#theme'), 'system');
  await page.selectOption('#theme', 'dark');
  assert.deepEqual(await theme(), ['dark', 'rgb(6, 9, 14)']);
  await page.reload();
  assert.deepEqual(await theme(), ['dark', 'rgb(6, 9, 14)']);
  assert.equal(await page.inputValue('#theme'), 'dark');
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.selectOption('#theme', 'light');
  assert.deepEqual(await theme(), ['light', 'rgb(248, 250, 252)']);
  await page.selectOption('#theme', 'system');
  assert.deepEqual(await theme(), ['dark', 'rgb(6, 9, 14)']);
  // The system turning light while the page is open turns it light (the media query's change event).
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  assert.deepEqual(await theme(), ['light', 'rgb(248, 250, 252)']);
  await page.reload();
  assert.equal(await page.inputValue('#theme'), 'system');
  await close();
});

test('the page has one top heading, and a new answer is announced politely', async () => {
  const { page, close } = await openDashboard();
  assert.deepEqual(await page.$$eval('h1', (headings) => headings.map((h) => h.textContent)), ['REST STUDIO']);
  const region = page.locator('#responseAnnounce');
  assert.equal(await region.getAttribute('aria-live'), 'polite');
  assert.equal(await region.textContent(), '');
  await page.fill('#url', `${echoUrl}/reply`);
  await send(page);
  assert.match(await region.textContent(), /^Response: 201 Created, \d+\.\d\d ms, 14 B$/);
  await page.fill('#url', `http://127.0.0.1:${await freePort()}/`);
  await send(page);
  assert.equal(await region.textContent(), 'Response: Failed');
  await close();
});

// What keeps the page from reflowing: a page wider than the window, and each shown control that lies
// (once scrolled to) outside it or has no size.
const outOfReach = (page) => page.evaluate(() => {
  const root = document.documentElement;
  const wide = root.scrollWidth > innerWidth ? [`page ${root.scrollWidth} px wide in ${innerWidth}`] : [];
  const controls = [...document.querySelectorAll('button, input, select, textarea, [tabindex="0"]')].filter((c) => c.checkVisibility());
  const outside = controls.filter((control) => {
    control.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const box = control.getBoundingClientRect();
    return box.width === 0 || box.left < 0 || box.right > innerWidth + 0.5 || box.top < 0 || box.bottom > innerHeight + 0.5;
  });
  return [...wide, ...outside.map((c) => c.id || c.getAttribute('aria-label') || c.textContent.trim())];
});

test('a narrow window or 200% zoom stacks the page in one column, every control in reach', async () => {
  const windows = [
    { name: 'a phone, 390 px', viewport: { width: 390, height: 844 } },
    { name: '320 px', viewport: { width: 320, height: 640 } },
    { name: '1280 px at 200%', viewport: { width: 640, height: 360 }, deviceScaleFactor: 2 },
  ];
  for (const { name, ...options } of windows) {
    const { page, close } = await openDashboard(options);
    const toggle = page.locator('#sidebarToggle');
    assert.equal(await page.locator('#sidebar').isVisible(), false, name);
    assert.deepEqual(await outOfReach(page), [], `${name}: first load`);
    await toggle.click();
    assert.equal(await toggle.getAttribute('aria-expanded'), 'true', name);
    assert.deepEqual(await outOfReach(page), [], `${name}: sidebar open`);
    await toggle.click();
    assert.equal(await page.locator('#sidebar').isVisible(), false, name);
    for (const panel of ['#requestHeadersTab', '#requestAuthTab', '#loadToggle', '#runToggle']) {
      await page.click(panel);
      assert.deepEqual(await outOfReach(page), [], `${name}: ${panel}`);
    }
    await close();
  }
  // A wide window keeps the sidebar beside the editor, without the toggle.
  const { page, close } = await openDashboard();
  assert.equal(await page.locator('#sidebarToggle').isVisible(), false);
  assert.equal(await page.locator('#sidebar').isVisible(), true);
  await close();
});

// A collection of our own: folder auth inherited or replaced, a disabled header, each body mode the editor
// holds, and where a reading of its own would part from the runner: escaping, auth parameters written as an
// object (older exports), GraphQL variables that are not JSON.
function shopCollection(base) {
  return {
    info: { name: 'Shop', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
    variable: [{ key: 'base', value: base }, { key: 'token', value: 'folder-token' }],
    auth: { type: 'apikey', apikey: [{ key: 'key', value: 'X-Shop' }, { key: 'value', value: 'k9' }] },
    item: [
      { name: 'Users', auth: { type: 'bearer', bearer: [{ key: 'token', value: '{{token}}' }] }, item: [
        { name: 'Create user', request: { method: 'POST', url: '{{base}}/users',
          header: [{ key: 'Content-Type', value: 'application/json' }, { key: 'X-Draft', value: '1', disabled: true }],
          body: { mode: 'raw', raw: '{"name":"zoë"}' } } },
        { name: 'Login', request: { method: 'POST', url: { raw: '{{base}}/login' },
          auth: { type: 'basic', basic: [{ key: 'username', value: 'u' }, { key: 'password', value: 'p' }] },
          body: { mode: 'urlencoded', urlencoded: [{ key: 'a b', value: 'c&d' }, { key: 'q', value: "a b!*(x)'~" },
            { key: 'off', value: '1', disabled: true }] } } },
        { name: 'Profile', request: { method: 'GET', url: '{{base}}/me', auth: { type: 'bearer', bearer: { token: 'object-token' } } } },
      ] },
      { name: 'Search', request: { method: 'POST', url: `${base}/graphql`, auth: { type: 'noauth' },
        body: { mode: 'graphql', graphql: { query: '{ items }', variables: '{"n":2}' } } } },
      { name: 'Lookup', request: { method: 'POST', url: `${base}/graphql`, auth: { type: 'noauth' },
        body: { mode: 'graphql', graphql: { query: '{ one }', variables: '{"n":' } } } },
      { name: 'Health', request: { method: 'GET', url: `${base}/health` } },
      { name: 'Find', request: { method: 'GET', url: '{{base}}/find?x=1',
        auth: { type: 'apikey', apikey: [{ key: 'in', value: 'query' }, { key: 'key', value: 'k' }, { key: 'value', value: "a b!*(x)'~" }] } } },
    ],
  };
}

async function importCollection(page, collection) {
  page.once('dialog', (dialog) => dialog.accept(JSON.stringify(collection)));
  await page.click('text=📥 Import Postman JSON');
  await page.waitForSelector('.endpoint-item');
}

const editorHeaders = (page) => page.$$eval('#headerRows tr', (rows) => rows.map((row) => [
  row.querySelector('input[type="checkbox"]').checked, row.querySelector('.header-name').value, row.querySelector('.header-value').value]));

test('clicking an imported request fills the editor with what the runner sends', async () => {
  const { page, close } = await openDashboard();
  await importCollection(page, shopCollection(echoUrl));
  await page.fill('#requestBody', 'kept when a request has no body');
  await requestTab(page, 'Auth');
  await page.selectOption('#authType', 'bearer');
  await page.fill('#authToken', 'the editor\'s own');
  const basic = 'Basic ' + Buffer.from('u:p').toString('base64');
  const cases = [
    // The disabled header is not sent, so not shown.
    { name: 'Create user', method: 'POST', path: '/users', body: '{"name":"zoë"}',
      headers: [['Authorization', 'Bearer folder-token'], ['Content-Type', 'application/json']] },
    // Escaped as the runner escapes, not as encodeURIComponent does.
    { name: 'Login', method: 'POST', path: '/login', body: 'a%20b=c%26d&q=a%20b%21%2A%28x%29%27~',
      headers: [['Authorization', basic], ['Content-Type', 'application/x-www-form-urlencoded']] },
    // No body of its own: the editor's stays.
    { name: 'Profile', method: 'GET', path: '/me', headers: [['Authorization', 'Bearer object-token']] },
    { name: 'Search', method: 'POST', path: '/graphql', body: '{"query":"{ items }","variables":{"n":2}}',
      headers: [['Content-Type', 'application/json']] },
    { name: 'Lookup', method: 'POST', path: '/graphql', body: '{"query":"{ one }","variables":{}}', headers: [['Content-Type', 'application/json']] },
    { name: 'Health', method: 'GET', path: '/health', headers: [['X-Shop', 'k9']] },
    { name: 'Find', method: 'GET', path: '/find?x=1&k=a%20b%21%2A%28x%29%27~', headers: [] },
  ];
  let body = await page.inputValue('#requestBody');
  for (const c of cases) {
    body = c.body ?? body;
    await page.click(`.endpoint-item:has-text("${c.name}")`);
    assert.equal(await page.inputValue('#method'), c.method, c.name);
    assert.equal(await page.inputValue('#url'), echoUrl + c.path, c.name);
    assert.equal(await page.inputValue('#requestBody'), body, c.name);
    // The runner's auth is among its headers (or in its URL): the auth helper adds nothing.
    assert.equal(await page.inputValue('#authType'), 'none', c.name);
    const rows = c.headers.length ? c.headers.map(([name, value]) => [true, name, value]) : [[true, '', '']];
    assert.deepEqual(await editorHeaders(page), rows, c.name);
    const { received } = await send(page);
    assert.equal(received[0].method, c.method, c.name);
    assert.equal(received[0].url, c.path, c.name);
    assert.equal(received[0].body, body, c.name);
    for (const [header, value] of c.headers) assert.equal(received[0].headers[header.toLowerCase()], value, `${c.name}: ${header}`);
    for (const header of ['authorization', 'x-shop', 'x-draft']) {
      if (!c.headers.some(([name]) => name.toLowerCase() === header)) assert.ok(!(header in received[0].headers), `${c.name}: no ${header}`);
    }
  }
  // And the keyboard reaches the endpoints.
  await page.click('.endpoint-item:has-text("Create user")');
  await page.focus('.endpoint-item:has-text("Health")');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#url'), `${echoUrl}/health`);
  await close();
});

// Runs the collection and waits until the page has shown the answer.
async function runAndWait(page) {
  const answered = page.waitForResponse((response) => response.url().endsWith('/api/run'));
  await page.click('role=button[name="Run collection"]');
  await answered;
  await page.waitForFunction(() => !document.getElementById('runStart').disabled);
}

test('a collection run shows each request with pass or fail, and the summary', async () => {
  const { page, calls, close } = await openDashboard();
  const collection = { info: { name: 'Checks' }, item: [
    { name: 'Fine', request: { method: 'GET', url: '{{base}}/fine' } },
    { name: 'Orders', item: [
      { name: 'Missing', request: { method: 'GET', url: '{{base}}/status/404' } },
      { name: 'Made', request: { method: 'POST', url: '{{base}}/reply', body: { mode: 'raw', raw: '{}' } } },
    ] },
  ] };
  await importCollection(page, collection);
  await page.click('role=button[name="Collection run"]');
  await page.fill('#runVariables', `base=${echoUrl}\n\n`);
  const fine = ['1', 'Fine', 'GET', `${echoUrl}/fine`, '200 OK', 'pass'];
  const missing = (n) => [n, 'Orders / Missing', 'GET', `${echoUrl}/status/404`, '404 Not Found', 'fail'];
  const made = (n, result) => [n, 'Orders / Made', 'POST', `${echoUrl}/reply`, '201 Created', result];
  const cases = [
    { name: 'every request', rows: [fine, missing('2'), made('3', 'pass')], summary: /^3 requests: 2 passed, 1 failed; total \d+\.\d\d ms, average \d+\.\d\d ms; slowest .+\.$/ },
    { name: 'one folder', folder: 'Orders', rows: [missing('1'), made('2', 'pass')], summary: /^2 requests: 1 passed, 1 failed;/ },
    { name: 'passing statuses', expect: '404', rows: [fine.with(5, 'fail'), missing('2').with(5, 'pass'), made('3', 'fail')], summary: /^3 requests: 1 passed, 2 failed;/ },
    { name: 'stop at the first failure', bail: true, rows: [fine, missing('2')], summary: /; stopped at the first failure\.$/ },
  ];
  for (const c of cases) {
    await page.fill('#runFolder', c.folder ?? '');
    await page.fill('#runExpect', c.expect ?? '');
    await page.setChecked('#runBail', Boolean(c.bail));
    const before = calls.length;
    await runAndWait(page);
    const rows = await page.$$eval('#runRows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
    assert.deepEqual(rows.map((cells) => [...cells.slice(0, 5), cells[7]]), c.rows, c.name);
    for (const cells of rows) {
      assert.match(cells[5], /^\d+\.\d\d ms$/, c.name);
      assert.match(cells[6], /^\d+ B$/, c.name);
    }
    assert.match(await page.textContent('#runStatus'), c.summary, c.name);
    const call = JSON.parse(calls.slice(before).find((x) => x.path === '/api/run').body);
    assert.equal(call.collection_json, JSON.stringify(collection), c.name);
    assert.deepEqual(call.variables, { base: echoUrl }, c.name);
  }

  await page.fill('#runFolder', 'Nowhere');
  await runAndWait(page);
  assert.match(await page.textContent('#runStatus'), /^Run error: ./);
  await page.fill('#runVariables', 'no equals sign');
  await page.click('role=button[name="Run collection"]');
  assert.equal(await page.textContent('#runStatus'), 'Variables: line 1 is not "name=value"');
  assert.equal(await page.getAttribute('#runVariables', 'aria-invalid'), 'true');
  assert.deepEqual(await seriousViolations(page), []);
  await close();
});

// A report as /api/load answers it, around a latency histogram of (microseconds, count) pairs.
function reportOf(pairs) {
  const all = pairs.flatMap(([us, count]) => Array(count).fill(us));
  const at = (p) => all[Math.min(all.length - 1, Math.floor(all.length * p))] / 1000;
  return { target_url: 'http://127.0.0.1:9/', total_requests: all.length, successful: all.length, failed: 0, elapsed_secs: 1,
    requests_per_sec: all.length, avg_latency_ms: all.reduce((a, b) => a + b, 0) / all.length / 1000, min_latency_ms: all[0] / 1000,
    max_latency_ms: all.at(-1) / 1000, p50_ms: at(0.5), p90_ms: at(0.9), p99_ms: at(0.99), status_counts: { 200: all.length },
    error_counts: {}, latency_histogram: pairs, protocol: 'HTTP/1.1' };
}

test('the latency chart has one bar per distinct latency up to 40, else 40 even bins, and marks p50, p90 and p99', async () => {
  const { page, close } = await openDashboard();
  // Shown, so that its texts are laid out.
  await page.click('role=button[name="Load test"]');
  const spread = (n, step) => Array.from({ length: n }, (_, i) => [1000 + i * step, 1]);
  const cases = [
    { name: 'one latency', pairs: [[1500, 7]], bars: [7] },
    { name: 'a few', pairs: [[1000, 1], [1200, 3], [5000, 1]], bars: [1, 3, 1] },
    { name: 'forty', pairs: spread(40, 10), bars: Array(40).fill(1) },
    // 41 values 100 µs apart over 40 bins of 100 µs: the maximum shares the last bin.
    { name: 'forty-one', pairs: spread(41, 100), bars: [...Array(39).fill(1), 2] },
  ];
  for (const c of cases) {
    const chart = await page.evaluate((report) => {
      showLoadReport(report);
      const svg = document.getElementById('loadChart');
      return {
        hidden: svg.hasAttribute('hidden'),
        counts: [...svg.querySelectorAll('rect.bar')].map((bar) => Number(bar.dataset.count)),
        markers: [...svg.querySelectorAll('line.marker')].map((line) => [line.dataset.percentile, Number(line.getAttribute('x1'))]),
        label: svg.getAttribute('aria-label'),
        // Texts running past the drawing's edges, which clip them.
        clipped: [...svg.querySelectorAll('text')].filter((text) => {
          const box = text.getBBox();
          return box.x < 0 || box.x + box.width > svg.viewBox.baseVal.width;
        }).map((text) => text.textContent),
      };
    }, reportOf(c.pairs));
    assert.ok(!chart.hidden, c.name);
    assert.deepEqual(chart.counts, c.bars, c.name);
    assert.deepEqual(chart.markers.map(([name]) => name), ['p50', 'p90', 'p99'], c.name);
    const xs = chart.markers.map(([, x]) => x);
    assert.ok(xs[0] <= xs[1] && xs[1] <= xs[2], `${c.name}: ${xs}`);
    assert.match(chart.label, /^Latency histogram of \d+ responses from /, c.name);
    assert.deepEqual(chart.clipped, [], c.name);
  }
  assert.ok(await page.evaluate(() => { showLoadReport(null); return document.getElementById('loadChart').hasAttribute('hidden'); }));
  await close();
});

async function openLoadPanel(page, fields) {
  await page.click('role=button[name="Load test"]');
  for (const [id, value] of Object.entries(fields)) {
    if (id === 'loadMethod') await page.selectOption('#loadMethod', value);
    else await page.fill(`#${id}`, value);
  }
}

test('a finished load run shows its figures, latency chart and counts, and history restores it', async () => {
  const { page, close } = await openDashboard();
  await page.fill('#url', `${echoUrl}/mixed`);
  await openLoadPanel(page, { loadMethod: 'POST', loadConcurrency: '4', loadRequests: '40' });
  mixedCount = 0;
  const before = seen.length;
  const answered = page.waitForResponse((response) => response.url().endsWith('/api/load'));
  await page.click('role=button[name="Run"]');
  const report = await (await answered).json();
  await page.waitForFunction(() => document.getElementById('loadStatus').textContent.startsWith('Finished'));
  assert.equal(await page.textContent('#loadStatus'), 'Finished: 30 of 40 successful.');

  const received = seen.slice(before).filter((request) => request.url === '/mixed');
  assert.deepEqual(received.map((request) => request.method), Array(40).fill('POST'));
  const figures = Object.fromEntries(await page.$$eval('#loadFigures div', (divs) => divs.map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').textContent])));
  assert.deepEqual([figures.Requests, figures.Successful, figures.Failed], ['40', '30', '10']);
  assert.match(figures.Elapsed, /^\d+\.\d{3} s$/);
  assert.match(figures.Throughput, /^\d+\.\d req\/s$/);
  for (const name of ['Average', 'Minimum', 'Maximum', 'p50', 'p90', 'p99']) assert.match(figures[name], /^\d+\.\d\d ms$/, name);
  // The chart and the counts show when the report carries their members.
  const bars = await page.$$eval('#loadChart rect.bar', (rects) => rects.map((rect) => Number(rect.dataset.count)));
  assert.equal(bars.length, Math.min(40, report.latency_histogram?.length ?? 0));
  if (report.latency_histogram) assert.equal(bars.reduce((a, b) => a + b, 0), 40);
  const counts = await page.$$eval('#loadCountRows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(counts, report.status_counts ? [['200', '30'], ['503', '10']] : []);
  assert.deepEqual(await seriousViolations(page), []);

  const [entry] = await page.$$eval('#historyList .history-entry', (buttons) => buttons.map((b) => b.innerText));
  assert.match(entry, new RegExp(`^LOAD POST\\s+${echoUrl}/mixed\\s+30/40 ok · \\d+\\.\\d\\d ms · `));
  await page.reload();
  await page.click('#historyList li:first-child button');
  assert.equal(await page.getAttribute('#loadToggle', 'aria-expanded'), 'true');
  assert.deepEqual(await page.evaluate(() => ['url', 'loadMethod', 'loadConcurrency', 'loadRequests']
    .map((id) => document.getElementById(id).value)), [`${echoUrl}/mixed`, 'POST', '4', '40']);
  await close();
});

// Runs the load panel and waits for its ending; the requests the echo server read at `path`.
async function runLoadAndWait(page, path) {
  const before = seen.length;
  await page.click('role=button[name="Run"]');
  await page.waitForFunction(() => /^(Finished|Load test error)/.test(document.getElementById('loadStatus').textContent));
  return seen.slice(before).filter((request) => request.url.startsWith(path));
}

test('a load run sends the editor\'s headers, auth and body, unless told not to', async () => {
  const { page, calls, close } = await openDashboard();
  await fillRequest(page, { url: `${echoUrl}/loaded`, body: '{"n":1}', headers: [{ name: 'X-Load', value: 'on' }, { name: 'X-Off', value: 'no', off: true }],
    auth: { authType: 'bearer', authToken: 'load-token' } });
  await openLoadPanel(page, { loadMethod: 'POST', loadConcurrency: '2', loadRequests: '6' });
  const cases = [
    { name: 'headers, auth and body', sends: 'Sends 2 headers and a 7-byte body.', url: '/loaded', members: ['headers', 'body'],
      headers: { 'x-load': 'on', authorization: 'Bearer load-token' }, body: '{"n":1}' },
    { name: 'API key in the query', auth: { authType: 'apikey', authKeyName: 'k', authKeyValue: 'v 1', authKeyPlace: 'query' },
      sends: 'Sends 1 header and a 7-byte body, the API key in the query.', url: '/loaded?k=v%201', members: ['headers', 'body'],
      headers: { 'x-load': 'on' }, body: '{"n":1}' },
    { name: 'without the editor', without: true, sends: 'Sends no headers and no body.', url: '/loaded', members: [], headers: {}, body: '' },
  ];
  for (const c of cases) {
    if (c.auth) await fillRequest(page, { url: `${echoUrl}/loaded`, body: '{"n":1}', auth: c.auth });
    if (c.without) await page.uncheck('#loadWithRequest');
    assert.equal(await page.textContent('#loadSends'), c.sends, c.name);
    const before = calls.length;
    const received = await runLoadAndWait(page, '/loaded');
    assert.equal(await page.textContent('#loadStatus'), 'Finished: 6 of 6 successful.', c.name);
    assert.equal(received.length, 6, c.name);
    for (const request of received) {
      assert.equal(request.method, 'POST', c.name);
      assert.equal(request.url, c.url, c.name);
      assert.equal(request.body, c.body, c.name);
      for (const [name, value] of Object.entries(c.headers)) assert.equal(request.headers[name], value, `${c.name}: ${name}`);
      if (!c.headers.authorization) assert.ok(!('authorization' in request.headers), c.name);
      assert.ok(!('x-off' in request.headers), c.name);
    }
    const call = JSON.parse(calls.slice(before).find((x) => x.path === '/api/load').body);
    assert.deepEqual(Object.keys(call), ['method', 'url', 'virtual_users', 'total_requests', ...c.members], c.name);
  }

  // The history brings the run back with the editor's parts, less the secret.
  await page.check('#loadWithRequest');
  await fillRequest(page, { url: `${echoUrl}/loaded`, body: '{"n":2}', auth: { authType: 'bearer', authToken: 'load-token' } });
  await runLoadAndWait(page, '/loaded');
  assert.ok(!(await page.evaluate(() => localStorage.getItem('velmora.history'))).includes('load-token'));
  await page.reload();
  await page.click('#historyList li:first-child button');
  assert.equal(await page.isChecked('#loadWithRequest'), true);
  assert.equal(await page.inputValue('#requestBody'), '{"n":2}');
  assert.equal(await page.inputValue('[aria-label="Header name 1"]'), 'X-Load');
  assert.ok(await page.isVisible('#authSecretHint'));
  assert.equal(await page.inputValue('#authToken'), '');

  // An invalid header name stops the run before anything is sent.
  await requestTab(page, 'Headers');
  await page.fill('[aria-label="Header name 1"]', 'X Load');
  const before = calls.length;
  await page.click('role=button[name="Run"]');
  assert.equal(await page.textContent('#loadStatus'), 'Error: "X Load" is not a valid header name');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Header name 1');
  assert.equal(await page.textContent('#loadSends'), 'An invalid header name in the editor.');
  assert.deepEqual(calls.slice(before), []);
  assert.deepEqual(await seriousViolations(page), []);
  await close();
});

// The /api/load calls the page made since `before`, as sent.
const loadCalls = (calls, before) => calls.slice(before).filter((x) => x.path === '/api/load').map((x) => JSON.parse(x.body));

// Waits until the echo server's count of requests at `path` holds still for a while; that count. Bounded:
// a run that goes on never holds still, and the loop gives up.
async function settledCount(path) {
  const count = () => seen.filter((request) => request.url.startsWith(path)).length;
  let last = -1;
  for (let round = 0; round < 20 && count() !== last; round++) {
    last = count();
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  return last;
}

test('a live run shows its progress as it goes, and Cancel stops it on the server', async () => {
  const { page, calls, close } = await openDashboard();
  await page.fill('#url', `${echoUrl}/slow`);
  await openLoadPanel(page, { loadConcurrency: '2', loadRequests: '', loadDuration: '60' });
  assert.equal(await page.isChecked('#loadLive'), true, 'a duration always streams');
  assert.equal(await page.isDisabled('#loadLive'), true);
  const before = calls.length;
  await page.click('role=button[name="Run"]');

  // Three different figures in turn: the progress seen at least twice after the first.
  const figures = [];
  for (let i = 0; i < 3; i++) {
    await page.waitForFunction((last) => {
      const text = document.getElementById('loadLiveFigures').textContent;
      return text !== '' && text !== last;
    }, figures.at(-1) ?? '');
    figures.push(await page.textContent('#loadLiveFigures'));
  }
  for (const text of figures) assert.match(text, /^\d+\.\d \/ 60\.0 s · \d+ requests · \d+\.\d req\/s · 0 failed$/);
  assert.ok(await page.evaluate(() => document.getElementById('loadProgress').value > 0));
  assert.deepEqual(await seriousViolations(page), [], 'while running');

  await page.click('role=button[name="Cancel"]');
  await page.waitForFunction(() => document.getElementById('loadStatus').textContent.startsWith('Cancelled'));
  assert.equal(await page.textContent('#loadStatus'), 'Cancelled: the run was stopped.');
  assert.equal(await page.isEnabled('role=button[name="Run"]'), true);
  assert.equal(await page.isDisabled('role=button[name="Cancel"]'), true);
  // The server sees no new request once the run has wound down.
  const stopped = await settledCount('/slow');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(seen.filter((request) => request.url.startsWith('/slow')).length, stopped, 'requests still arrive');
  assert.deepEqual(loadCalls(calls, before), [{ method: 'GET', url: `${echoUrl}/slow`, virtual_users: 2, duration_s: 60, progress: true }]);
  await close();
});

test('Cancel stops a run without live progress on the server too', async () => {
  const { page, calls, close } = await openDashboard();
  await page.fill('#url', `${echoUrl}/slow/plain`);
  await openLoadPanel(page, { loadConcurrency: '2', loadRequests: '100000', loadDuration: '' });
  assert.equal(await page.isChecked('#loadLive'), false);
  const before = calls.length;
  await page.click('role=button[name="Run"]');
  for (let i = 0; i < 600 && seen.filter((request) => request.url === '/slow/plain').length < 4; i++)
    await new Promise((resolve) => setTimeout(resolve, 50));
  await page.click('role=button[name="Cancel"]');
  await page.waitForFunction(() => document.getElementById('loadStatus').textContent.startsWith('Cancelled'));
  assert.equal(await page.textContent('#loadStatus'), 'Cancelled: the run was stopped.');
  const stopped = await settledCount('/slow/plain');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(seen.filter((request) => request.url === '/slow/plain').length, stopped, 'requests still arrive');
  assert.ok(stopped < 100000);
  assert.deepEqual(loadCalls(calls, before), [{ method: 'GET', url: `${echoUrl}/slow/plain`, virtual_users: 2, total_requests: 100000 }]);
  await close();
});

test('duration, rate and live progress are sent as given, and the streamed report is shown', async () => {
  const { page, calls, close } = await openDashboard();
  await page.fill('#url', `${echoUrl}/paced`);
  const cases = [
    { name: 'a duration and a rate', fields: { loadRequests: '', loadDuration: '1', loadRate: '10' },
      call: { virtual_users: 2, duration_s: 1, rate: 10, progress: true }, sent: [3, 12] },
    { name: 'a count with live progress', fields: { loadRequests: '6', loadDuration: '', loadRate: '20' }, live: true,
      call: { virtual_users: 2, total_requests: 6, rate: 20, progress: true }, sent: [6, 6] },
    { name: 'a count, paced, without live progress', fields: { loadRequests: '5', loadDuration: '', loadRate: '50' }, live: false,
      call: { virtual_users: 2, total_requests: 5, rate: 50 }, sent: [5, 5] },
  ];
  for (const c of cases) {
    await openLoadPanel(page, { loadConcurrency: '2', ...c.fields });
    if (c.live !== undefined) await page.setChecked('#loadLive', c.live);
    const before = calls.length;
    const received = await runLoadAndWait(page, '/paced');
    const [call] = loadCalls(calls, before);
    assert.deepEqual(call, { method: 'GET', url: `${echoUrl}/paced`, ...c.call }, c.name);
    assert.ok(received.length >= c.sent[0] && received.length <= c.sent[1], `${c.name}: ${received.length} requests`);
    assert.equal(await page.textContent('#loadStatus'), `Finished: ${received.length} of ${received.length} successful.`, c.name);
    const shown = Object.fromEntries(await page.$$eval('#loadFigures div', (divs) => divs.map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').textContent])));
    assert.equal(shown.Requests, String(received.length), c.name);
    assert.deepEqual(await page.$$eval('#loadCountRows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent))),
      [['200', String(received.length)]], c.name);
    assert.ok((await page.$$('#loadChart rect.bar')).length > 0, c.name);
    assert.equal(await page.textContent('#loadLiveFigures'), '', c.name);
    await page.click('role=button[name="Load test"]');  // closed again, for the next case's opening
  }

  // The history brings back the duration, the rate and the choice of live progress.
  await page.reload();
  await page.click('#historyList li:nth-child(2) button');
  assert.deepEqual(await page.evaluate(() => ['loadRequests', 'loadDuration', 'loadRate'].map((id) => document.getElementById(id).value)), ['6', '', '20']);
  assert.equal(await page.isChecked('#loadLive'), true);
  await page.click('#historyList li:nth-child(3) button');
  assert.deepEqual(await page.evaluate(() => ['loadRequests', 'loadDuration', 'loadRate'].map((id) => document.getElementById(id).value)), ['', '1', '10']);
  assert.equal(await page.isDisabled('#loadLive'), true);
  await close();
});

test('the load fields are checked as they are typed, and nothing is sent while one is wrong', async () => {
  const { page, calls, close } = await openDashboard();
  await page.fill('#url', `${echoUrl}/paced`);
  await openLoadPanel(page, {});
  const cases = [
    { fields: { loadConcurrency: '0' }, field: 'loadConcurrency', fault: 'Users: a whole number from 1.' },
    { fields: { loadRequests: '' }, field: 'loadRequests', fault: 'Requests: a whole number from 1, or a duration.' },
    { fields: { loadRequests: '2.5' }, field: 'loadRequests', fault: 'Requests: a whole number from 1.' },
    { fields: { loadDuration: '0' }, field: 'loadDuration', fault: 'Duration: seconds above 0, at most 100 days.' },
    { fields: { loadDuration: '8640001' }, field: 'loadDuration', fault: 'Duration: seconds above 0, at most 100 days.' },
    { fields: { loadRate: '0' }, field: 'loadRate', fault: 'Rate: requests per second above 0.' },
  ];
  const fine = { loadConcurrency: '2', loadRequests: '3', loadDuration: '', loadRate: '' };
  for (const c of cases) {
    for (const [id, value] of Object.entries({ ...fine, ...c.fields })) await page.fill(`#${id}`, value);
    assert.equal(await page.textContent('#loadFault'), c.fault, c.fault);
    assert.equal(await page.getAttribute(`#${c.field}`, 'aria-invalid'), 'true', c.fault);
    assert.equal(await page.getAttribute(`#${c.field}`, 'aria-describedby'), 'loadFault', c.fault);
    const before = calls.length;
    // Ctrl+Enter in the panel skips the form's own check: the page's check stops it too.
    await page.focus('#loadMethod');
    await page.keyboard.press('Control+Enter');
    assert.equal(await page.textContent('#loadStatus'), 'Error: ' + c.fault, c.fault);
    assert.equal(await page.evaluate(() => document.activeElement.id), c.field, c.fault);
    await page.click('role=button[name="Run"]');
    assert.deepEqual(calls.slice(before), [], c.fault);
  }
  assert.deepEqual(await seriousViolations(page), [], 'with a fault shown');
  for (const [id, value] of Object.entries(fine)) await page.fill(`#${id}`, value);
  assert.equal(await page.isHidden('#loadFault'), true);
  assert.equal(await page.getAttribute('#loadRate', 'aria-invalid'), 'false');
  await close();
});

// A loopback HTTPS server whose certificate no authority signed, made with the openssl command.
async function startUntrustedServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-untrusted-'));
  const [key, cert] = [path.join(dir, 'key.pem'), path.join(dir, 'cert.pem')];
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => res.end('secret'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `https://127.0.0.1:${server.address().port}/`,
    close() {
      fs.rmSync(dir, { recursive: true, force: true });
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

test('a request without a response shows what failed and its cause, without a script error', async () => {
  const untrusted = await startUntrustedServer();
  const { page, close } = await openDashboard();
  const scriptErrors = [];
  page.on('pageerror', (error) => scriptErrors.push(error.message));
  const cases = [
    { name: 'refused port', url: `http://127.0.0.1:${await freePort()}/` },
    { name: 'untrusted certificate', url: untrusted.url },
    { name: 'unparsable URL', url: 'http://[::1/' },
  ];
  for (const c of cases) {
    await fillRequest(page, { url: c.url });
    const { shown } = await send(page);
    const [error, cause, ...rest] = shown.split('\n');
    assert.match(error, /^Error: \S/, c.name);
    assert.match(cause ?? '', /^Cause: \S/, `${c.name}: ${shown}`);
    assert.deepEqual(rest, [], c.name);
    assert.equal(await page.textContent('#statusBadge'), 'Failed', c.name);
    assert.ok(!(await page.isVisible('#latencyBadge')) && !(await page.isVisible('#sizeBadge')), c.name);
  }
  assert.deepEqual(scriptErrors, []);
  await close();
  await untrusted.close();
});

test('the newest request wins, Cancel stops a waiting one, and Send waits for the answer', async () => {
  const { page, close } = await openDashboard();
  // A first answer leaves badges that the next request must clear.
  await fillRequest(page, { url: `${echoUrl}/status/404` });
  await send(page);
  assert.equal(await page.textContent('#statusBadge'), '404 Not Found');
  assert.deepEqual(await seriousViolations(page), [], 'a red status badge');

  const waiting = seen.length;
  await page.fill('#url', `${echoUrl}/hold/late`);
  await page.click('#send');
  await page.waitForSelector('#sendCancel');
  assert.ok(await page.isDisabled('#send'));
  assert.ok(!(await page.isVisible('#metaPill')));
  // The focus went from Send to Cancel, so the keyboard can stop the request.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'sendCancel');

  // A newer request sent from the keyboard takes over; the held answer, released after it, is not shown.
  await page.fill('#url', `${echoUrl}/reply`);
  await page.focus('#url');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.getElementById('responseBody').value.includes('made'));
  assert.equal(await page.textContent('#statusBadge'), '201 Created');
  assert.ok(!(await page.isDisabled('#send')) && !(await page.isVisible('#sendCancel')));
  assert.deepEqual(seen.slice(waiting).map((r) => r.url), ['/hold/late', '/reply']);
  const late = held.shift();
  await new Promise((resolve) => late.end('late', resolve));
  await page.evaluate(() => fetch('/').then((r) => r.text()));
  assert.match(await page.inputValue('#responseBody'), /made/);

  await page.fill('#url', `${echoUrl}/hold/cancelled`);
  await page.click('#send');
  await page.waitForSelector('#sendCancel');
  await page.click('#sendCancel');
  await page.waitForFunction(() => !document.getElementById('send').disabled);
  assert.equal(await page.inputValue('#responseBody'), 'Cancelled: the request was stopped.');
  assert.ok(!(await page.isVisible('#sendCancel')) && !(await page.isVisible('#metaPill')));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'send');
  for (const res of held.splice(0)) res.end('late');
  await close();
});

// Copies the editor's request as curl and runs the command through bash: what the echo server then read.
async function runCopied(page) {
  await page.click('text=Copy as curl');
  await page.waitForFunction(() => document.getElementById('copyStatus').textContent === 'Copied');
  const command = await page.evaluate(() => navigator.clipboard.readText());
  await page.evaluate(() => { document.getElementById('copyStatus').textContent = ''; });
  const before = seen.length;
  // The echo server lives in this process, so the wait must not block it.
  await new Promise((resolve, reject) => execFile('bash', ['-c', `${command} --silent --show-error --noproxy '*' --max-time 10`],
    { timeout: 15000 }, (error, out, err) => (error ? reject(new Error(err || error.message)) : resolve(out))));
  return seen.slice(before);
}

test('Copy as curl copies the editor\'s request, and bash sends with it exactly what the page sends', async () => {
  const { page, close } = await openDashboard({ permissions: ['clipboard-read', 'clipboard-write'] });
  const cases = [
    { name: 'a body without a Content-Type, an empty header and a quote', method: 'POST', url: `${echoUrl}/echo?a=1`,
      body: `{"it's": "a\\nb"}`, headers: [{ name: 'X-Empty', value: '' }, { name: 'X-Q', value: `it's "q"` }] },
    { name: 'a Content-Type and User-Agent of its own', method: 'PATCH', url: `${echoUrl}/echo`, body: 'a=1&b=2',
      headers: [{ name: 'Content-Type', value: 'application/x-www-form-urlencoded' }, { name: 'User-Agent', value: 'mine/1' }] },
    { name: 'no body, basic auth', method: 'DELETE', url: `${echoUrl}/echo/7`, auth: { authType: 'basic', authUser: 'u', authPassword: 'p' } },
  ];
  for (const c of cases) {
    await fillRequest(page, c);
    const { received: [sent] } = await send(page);
    const [again] = await runCopied(page);
    assert.deepEqual(again, sent, c.name);
  }
  // The editor's request is copied, not the last one sent.
  await page.fill('#url', `${echoUrl}/edited`);
  const [edited] = await runCopied(page);
  assert.equal(edited.url, '/edited');
  await close();
});

test('each body type sets its Content-Type unless a header gives one, and curl sends the same', async () => {
  const { page, close } = await openDashboard({ permissions: ['clipboard-read', 'clipboard-write'] });
  const graphql = 'query ($id: Int) { item(id: $id) { name } }';
  const cases = [
    { name: 'raw without a language, as before', body: '{"a":1}', type: undefined, sent: '{"a":1}' },
    ...[['application/json', '{"a":1}'], ['application/xml', '<a>1</a>'], ['text/plain', 'plain'], ['application/javascript', 'f(1)'],
      ['text/html', '<p>1</p>']].map(([type, body]) => ({ name: 'raw ' + type, body, bodyLanguage: type, type, sent: body })),
    { name: 'none sends no body', body: 'left in the editor', bodyType: 'none', type: undefined, sent: '' },
    { name: 'form fields, encoded', body: 'name=zoë x\n\nb=1&2=\nflag', bodyType: 'urlencoded', type: 'application/x-www-form-urlencoded',
      sent: 'name=zo%C3%AB+x&b=1%262%3D&flag=' },
    { name: 'GraphQL query and variables', body: graphql, bodyType: 'graphql', variables: '{ "id": 5 }', type: 'application/json',
      sent: JSON.stringify({ query: graphql, variables: { id: 5 } }) },
    // Last: the header row stays in the editor.
    { name: 'a header row wins over the language', body: '<a/>', bodyLanguage: 'application/xml',
      headers: [{ name: 'content-type', value: 'text/xml; charset=utf-8' }], type: 'text/xml; charset=utf-8', sent: '<a/>' },
  ];
  for (const c of cases) {
    await fillRequest(page, { method: 'POST', url: `${echoUrl}/echo`, ...c });
    const { received: [sent] } = await send(page);
    assert.equal(sent.headers['content-type'], c.type, c.name);
    assert.equal(sent.body, c.sent, c.name);
    assert.deepEqual(await runCopied(page), [sent], c.name);
  }

  // Variables that are not JSON are shown in place, and nothing is sent.
  await fillRequest(page, { method: 'POST', url: `${echoUrl}/echo`, body: graphql, bodyType: 'graphql', variables: '{ id: 5 }' });
  const before = seen.length;
  await page.click('text=Send ⚡');
  assert.match(await page.inputValue('#responseBody'), /^Error: the GraphQL variables are not JSON: /);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'graphqlVariables');
  assert.equal(await page.getAttribute('#graphqlVariables', 'aria-invalid'), 'true');
  assert.equal(seen.length, before);
  assert.deepEqual(await seriousViolations(page), [], 'GraphQL body');
  await close();
});
