// The MCP server as an assistant host drives it: the official client SDK over standard input and output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { execFile } from 'node:child_process';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { Client as ModernClient } from '@modelcontextprotocol/client';
import { StdioClientTransport as ModernStdioTransport } from '@modelcontextprotocol/client/stdio';
import Ajv2020 from 'ajv/dist/2020.js';

const binary = process.env.VELMORA_BINARY;
const collectionsDir = process.env.VELMORA_COLLECTIONS_DIR;
const fixturesDir = process.env.VELMORA_FIXTURES_DIR
  ?? path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'fixtures');

// A client of `version`: the SDK's own client asking for that version at initialize, or, for the
// stateless version, the next SDK's client pinned to it. `seen` collects every message the server sends.
async function connectAs(version, onStderr, seen = []) {
  if (version === '2026-07-28') {
    const transport = new ModernStdioTransport({ command: binary, args: ['mcp'], stderr: 'pipe' });
    transport.stderr.on('data', onStderr);
    const client = new ModernClient({ name: 'velmora-e2e', version: '0.0.1' },
      { versionNegotiation: { mode: { pin: version } } });
    await client.connect(transport);
    watch(transport, seen);
    return { client, transport, seen };
  }
  const transport = new StdioClientTransport({ command: binary, args: ['mcp'], stderr: 'pipe' });
  transport.stderr.on('data', onStderr);
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    if (message.method === 'initialize') message.params.protocolVersion = version;
    return send(message, options);
  };
  const client = new Client({ name: 'velmora-e2e', version: '0.0.1' });
  await client.connect(transport);
  watch(transport, seen);
  return { client, transport, seen };
}

function watch(transport, seen) {
  const deliver = transport.onmessage;
  transport.onmessage = (message, extra) => {
    seen.push(message);
    deliver?.(message, extra);
  };
}

let server;
let baseUrl;
const seen = [];
let client;
let transport;
let stderrText = '';

before(async () => {
  assert.ok(binary, 'VELMORA_BINARY must name the built program');
  server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body, at: performance.now() });
      if (req.url.startsWith('/big')) {
        res.writeHead(200, { 'content-type': 'text/plain' });
        res.end('0123456789'.repeat(1200));
        return;
      }
      if (req.url.startsWith('/binary')) {
        res.writeHead(200, { 'content-type': 'image/png' });
        res.end(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0xff, 0xfe, 0x00, 0x01]));
        return;
      }
      if (req.url.startsWith('/slow')) {
        setTimeout(() => { res.writeHead(200); res.end('slow'); }, 200);
        return;
      }
      if (req.url.startsWith('/missing')) {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('no such thing');
        return;
      }
      res.writeHead(200, { 'content-type': 'application/json', 'x-served-by': 'e2e' });
      res.end(JSON.stringify({ ok: true, method: req.method }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  baseUrl = `http://127.0.0.1:${server.address().port}`;

  // The tests below are those of a 2024-11-05 client; the other versions follow in their table.
  ({ client, transport } = await connectAs('2024-11-05', (chunk) => { stderrText += chunk; }));
});

after(async () => {
  await client?.close();
  await new Promise((resolve) => server.close(resolve));
  assert.equal(stderrText, '', 'the server writes nothing to standard error');
});

const textOf = (result) => {
  assert.equal(result.isError, undefined);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
};

test('initialize: server identity and tool capability', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'velmora-rest-studio', version: '1.0.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
});

test('ping', async () => {
  assert.deepEqual(await client.ping(), {});
});

test('tools/list: the tools in order with their schemas', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['http_request', 'load_test', 'import_postman', 'run_collection']);
  const [httpTool, loadTool, importTool, runTool] = tools;
  assert.deepEqual(httpTool.inputSchema.required, ['method', 'url']);
  // Any token is a method: the schema says so by a pattern, not a list.
  const methodPattern = new RegExp(httpTool.inputSchema.properties.method.pattern);
  for (const method of ['GET', 'post', 'PURGE', 'PROPFIND', 'X-Flush_2']) assert.match(method, methodPattern);
  for (const method of ['', 'GET X', 'GET\r\n']) assert.doesNotMatch(method, methodPattern);
  assert.equal(httpTool.inputSchema.properties.method.enum, undefined);
  assert.deepEqual(Object.keys(loadTool.inputSchema.properties).sort(),
    ['body', 'concurrency', 'duration_s', 'headers', 'insecure', 'method', 'rate', 'timeout_s', 'total_requests',
      'url']);
  assert.equal(loadTool.inputSchema.properties.duration_s.type, 'number');
  assert.equal(loadTool.inputSchema.properties.rate.type, 'number');
  assert.equal(loadTool.inputSchema.properties.concurrency.type, 'integer');
  assert.deepEqual(importTool.inputSchema, {
    type: 'object',
    properties: { collection_json: { type: 'string', description: 'Postman collection JSON string' } },
    required: ['collection_json'],
  });
  assert.deepEqual(runTool.inputSchema.required, ['collection_json']);
  assert.deepEqual(Object.keys(runTool.inputSchema.properties).sort(),
    ['bail', 'collection_json', 'expect_status', 'folder', 'iterations', 'variables']);
});

test('run_collection runs the requests and returns the indented report', async () => {
  const collection = {
    info: { name: 'E2E' },
    variable: [{ key: 'base', value: 'http://127.0.0.1:9' }],
    auth: { type: 'bearer', bearer: [{ key: 'token', value: '{{token}}' }] },
    item: [
      { name: 'Outside', request: { url: '{{base}}/outside' } },
      {
        name: 'Things',
        item: [
          { name: 'Make', request: { method: 'PUT', url: '{{base}}/things/1', body: { mode: 'raw', raw: 'x={{token}}' } } },
          { name: 'Lost', request: { url: '{{base}}/missing/thing' } },
        ],
      },
    ],
  };
  const before = seen.length;
  const text = textOf(await client.callTool({
    name: 'run_collection',
    arguments: { collection_json: JSON.stringify(collection), variables: { base: baseUrl, token: 't0k' }, folder: 'Things', iterations: 2 },
  }));
  assert.match(text, /^\{\n {2}"collection_name": "E2E",\n {2}"iterations": 2,/);
  const report = JSON.parse(text);
  assert.deepEqual(report.requests.map((r) => [r.iteration, r.name, r.status, r.passed]),
    [[1, 'Make', 200, true], [1, 'Lost', 404, false], [2, 'Make', 200, true], [2, 'Lost', 404, false]]);
  assert.deepEqual(report.summary.failed, 2);
  const sent = seen.slice(before);
  assert.deepEqual(sent.map((r) => `${r.method} ${r.url}`),
    ['PUT /things/1', 'GET /missing/thing', 'PUT /things/1', 'GET /missing/thing']);
  assert.equal(sent[0].headers.authorization, 'Bearer t0k');
  assert.equal(sent[0].headers['content-type'], 'text/plain');
  assert.equal(sent[0].body, 'x=t0k');
});

test('http_request sends the request and returns the indented record', async () => {
  const before = seen.length;
  const result = await client.callTool({
    name: 'http_request',
    arguments: {
      method: 'post',
      url: `${baseUrl}/items?x=1`,
      headers: { 'content-type': 'application/json', 'x-count': 3 },
      body: '{"name":"widget"}',
    },
  });
  const text = textOf(result);
  assert.match(text, /^\{\n {2}"status": 200,\n {2}"status_text": "OK",\n {2}"latency_ms": /);
  const record = JSON.parse(text);
  assert.deepEqual(Object.keys(record),
    ['status', 'status_text', 'latency_ms', 'body_bytes', 'response_body', 'response_headers']);
  assert.equal(record.response_body, '{"ok":true,"method":"POST"}');
  assert.equal(record.body_bytes, record.response_body.length);
  assert.equal(record.response_headers['x-served-by'], 'e2e');

  assert.equal(seen.length, before + 1);
  const request = seen.at(-1);
  assert.equal(request.method, 'POST');
  assert.equal(request.url, '/items?x=1');
  assert.equal(request.body, '{"name":"widget"}');
  assert.equal(request.headers['content-type'], 'application/json');
  assert.equal(request.headers['x-count'], undefined, 'non-string header values are left out');

  const missing = JSON.parse(textOf(await client.callTool({
    name: 'http_request', arguments: { method: 'GET', url: `${baseUrl}/missing` },
  })));
  assert.equal(missing.status, 404);
  assert.equal(missing.status_text, 'Not Found');

  // Methods Node's server knows (it refuses others); methods of one's own are checked in the C++ tests.
  for (const [typed, sent] of [['purge', 'PURGE'], ['PROPFIND', 'PROPFIND'], ['Report', 'REPORT']]) {
    const record = JSON.parse(textOf(await client.callTool({
      name: 'http_request', arguments: { method: typed, url: `${baseUrl}/cache` },
    })));
    assert.equal(record.response_body, `{"ok":true,"method":"${sent}"}`);
    assert.equal(seen.at(-1).method, sent);
  }
});

test('load_test runs the requests and reports', async () => {
  const before = seen.length;
  const result = await client.callTool({
    name: 'load_test',
    arguments: { url: `${baseUrl}/bench`, concurrency: 4, total_requests: 12 },
  });
  const report = JSON.parse(textOf(result));
  assert.deepEqual(Object.keys(report), ['target_url', 'total_requests', 'successful', 'failed', 'elapsed_secs',
    'requests_per_sec', 'avg_latency_ms', 'min_latency_ms', 'max_latency_ms', 'p50_ms', 'p90_ms', 'p99_ms',
    'status_counts', 'error_counts', 'latency_histogram', 'protocol']);
  assert.equal(report.target_url, `${baseUrl}/bench`);
  assert.equal(report.total_requests, 12);
  assert.equal(report.successful, 12);
  assert.equal(report.failed, 0);
  assert.ok(report.min_latency_ms <= report.p50_ms && report.p50_ms <= report.max_latency_ms);
  assert.equal(seen.length - before, 12);
  assert.ok(seen.slice(before).every((r) => r.method === 'GET' && r.url === '/bench'));
});

test('load_test reports its progress to a caller that asks, while a run with a duration lasts', async () => {
  const before = seen.length;
  const notices = [];
  const result = await client.callTool({
    name: 'load_test',
    arguments: { url: `${baseUrl}/paced`, concurrency: 2, duration_s: 1.2, rate: 40 },
  }, undefined, { onprogress: (progress) => notices.push(progress) });
  const report = JSON.parse(textOf(result));
  assert.equal(report.total_requests, seen.length - before);
  assert.ok(report.total_requests >= 1 && report.total_requests <= 49, `40 a second for 1.2 s: ${report.total_requests}`);
  // A few a second at most, each further on than the one before, out of the duration.
  assert.ok(notices.length >= 2, `notices: ${JSON.stringify(notices)}`);
  assert.ok(notices.length <= 1.2 * 4 + 2, `notices: ${notices.length}`);
  for (const [i, notice] of notices.entries()) {
    assert.equal(notice.total, 1.2);
    assert.ok(notice.progress > 0 && notice.progress <= 1.5, JSON.stringify(notice));
    if (i > 0) assert.ok(notice.progress > notices[i - 1].progress, JSON.stringify(notices));
    assert.match(notice.message, /^\d+\.\ds\/1\.2s \| \d+\.\d req\/sec \| \d+ failed \| \d+ requests$/);
  }
});

test('load_test counts requests as its progress when a count bounds the run', async () => {
  const notices = [];
  const result = await client.callTool({
    name: 'load_test',
    arguments: { url: `${baseUrl}/counted`, concurrency: 1, total_requests: 30, rate: 40 },
  }, undefined, { onprogress: (progress) => notices.push(progress) });
  assert.equal(JSON.parse(textOf(result)).total_requests, 30);
  assert.ok(notices.length >= 1, 'a run of about 0.75 s sends some');
  for (const notice of notices) {
    assert.equal(notice.total, 30);
    assert.ok(Number.isInteger(notice.progress) && notice.progress >= 1 && notice.progress <= 30);
    assert.match(notice.message, /^\d+\/30 requests \| /);
  }
});

async function expectFlatteningsIn(t, dir) {
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.postman_collection.json')).sort();
  assert.ok(files.length > 0);
  for (const file of files) {
    await t.test(file, async () => {
      const collectionJson = fs.readFileSync(path.join(dir, file), 'utf8');
      const expected = fs.readFileSync(path.join(dir,
        file.replace('.postman_collection.json', '.expected.json')), 'utf8').trimEnd();
      const text = textOf(await client.callTool({ name: 'import_postman', arguments: { collection_json: collectionJson } }));
      assert.match(text, /^\{\n {2}"collection_name": /);
      // Same members in the same order as the compact reference rendering.
      assert.equal(JSON.stringify(JSON.parse(text)), expected);
    });
  }
}

test('import_postman flattens the collections of the repository', async (t) => {
  await expectFlatteningsIn(t, path.join(fixturesDir, 'collections'));
});

test('import_postman flattens the real collections beside the repository', async (t) => {
  if (!collectionsDir || !fs.existsSync(collectionsDir)) {
    t.skip(`no real collections at ${collectionsDir}`);
    return;
  }
  await expectFlatteningsIn(t, collectionsDir);
});

test('failures surface as JSON-RPC errors', async () => {
  const cases = [
    [{ name: 'no_such_tool', arguments: {} }, -32601, /^Tool not found: no_such_tool$/],
    [{ name: 'http_request', arguments: { method: 'GET', url: 'not a url' } }, -32603,
      /^HTTP request error: HTTP Connection Error: builder error$/],
    [{ name: 'http_request', arguments: { method: 'GET X', url: baseUrl } }, -32602,
      /^invalid method 'GET X': a method is one token of letters, digits and /],
    [{ name: 'import_postman', arguments: { collection_json: '{"item": [' } }, -32603,
      /^Postman import error: Invalid JSON format: ./],
    [{ name: 'run_collection', arguments: { collection_json: '{"item": [' } }, -32603,
      /^Collection run error: Invalid JSON format: ./],
    [{ name: 'run_collection', arguments: { collection_json: '{}', folder: 'Nope' } }, -32603,
      /^Collection run error: no folder named 'Nope' in the collection$/],
    [{ name: 'load_test', arguments: { url: baseUrl, duration_s: '30s' } }, -32602,
      /^duration_s must be a number of seconds above 0 \(at most 100 days\)$/],
    [{ name: 'load_test', arguments: { url: baseUrl, duration_s: 0 } }, -32602, /^duration_s must be /],
    [{ name: 'load_test', arguments: { url: baseUrl, rate: '200/s' } }, -32602,
      /^rate must be a number of requests per second above 0$/],
    [{ name: 'load_test', arguments: { url: baseUrl, rate: -1 } }, -32602, /^rate must be /],
  ];
  for (const [params, code, message] of cases) {
    await assert.rejects(client.callTool(params), (error) => {
      assert.ok(error instanceof McpError, String(error));
      assert.equal(error.code, code);
      assert.match(error.message.replace(`MCP error ${code}: `, ''), message);
      return true;
    });
  }
  // The server goes on answering after errors.
  assert.deepEqual(await client.ping(), {});
});

// ---- The versions side by side ----

// The loopback server's requests (`seen` of the tests above).
const requests = seen;

const eras = [
  { version: '2024-11-05', current: false, structured: false, stateless: false },
  { version: '2025-03-26', current: true, structured: false, stateless: false },
  { version: '2025-06-18', current: true, structured: true, stateless: false },
  { version: '2025-11-25', current: true, structured: true, stateless: false },
  { version: '2026-07-28', current: true, structured: true, stateless: true },
];

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
const answersTo = (messages) => messages.filter((m) => m.id !== undefined && ('result' in m || 'error' in m));

for (const era of eras) {
  test(`${era.version}: a client of this version`, async (t) => {
    let stderr = '';
    const messages = [];
    const { client } = await connectAs(era.version, (chunk) => { stderr += chunk; }, messages);
    // A quick request that every version has: ping until 2026-07-28 dropped it.
    const probe = () => (era.stateless ? client.listTools() : client.ping());
    // The next SDK takes the request options second.
    const call = (params, options) => (era.stateless
      ? client.callTool(params, options) : client.callTool(params, undefined, options));
    try {
      await t.test('settles on the version', () => {
        if (era.stateless) assert.equal(client.getProtocolEra(), 'modern');
        else assert.equal(client.transport?.protocolVersion ?? era.version, era.version);
        assert.equal(client.getServerVersion().name, 'velmora-rest-studio');
      });

      await t.test('cancel stops a running load test unanswered, and the server goes on', async () => {
        const controller = new AbortController();
        const before = messages.length;
        const run = call({
          name: 'load_test',
          arguments: { url: `${baseUrl}/cancelled`, concurrency: 2, duration_s: 6, rate: 50 },
        }, { signal: controller.signal });
        await sleep(1000);
        const requestsAtCancel = requestsTo('/cancelled');
        const cancelledAt = performance.now();
        controller.abort();
        await assert.rejects(run);
        // In flight requests end within a moment; after that nothing more is sent.
        let settled = requestsTo('/cancelled');
        for (let i = 0; i < 40; i += 1) {
          await sleep(100);
          const now = requestsTo('/cancelled');
          if (now === settled) break;
          settled = now;
        }
        const last = requests.filter((r) => r.url.startsWith('/cancelled')).at(-1);
        const stoppedMs = Math.max(0, last.at - cancelledAt);
        await sleep(1500);
        assert.equal(requestsTo('/cancelled'), settled, 'no request after the cancel settled');
        assert.ok(requestsAtCancel >= 10 && settled < 6 * 50, `${requestsAtCancel} then ${settled}`);
        assert.equal(answersTo(messages.slice(before)).length, 0, 'the cancelled call is not answered');
        t.diagnostic(`${era.version}: the last request arrived ${stoppedMs.toFixed(1)} ms after the cancel`);
        await probe();
      });

      await t.test('a quick request is answered while a tool runs', async () => {
        const run = client.callTool({
          name: 'load_test', arguments: { url: `${baseUrl}/during`, concurrency: 1, duration_s: 2, rate: 20 },
        });
        await sleep(500);
        const asked = performance.now();
        await probe();
        const latency = performance.now() - asked;
        const answered = await run;
        assert.ok(latency < 1500, `answered after ${latency} ms, before the 2 s run ended`);
        assert.ok(answered.content[0].text.includes('"total_requests"'));
        t.diagnostic(`${era.version}: ${era.stateless ? 'tools/list' : 'ping'} answered in ${latency.toFixed(1)} ms during a run`);
      });

      await t.test('run_collection reports its progress', async () => {
        const notices = [];
        const collection = { info: { name: 'P' }, item: [1, 2, 3].map((n) => ({ name: `R${n}`, request: `${baseUrl}/slow/${n}` })) };
        await call({ name: 'run_collection', arguments: { collection_json: JSON.stringify(collection) } },
          { onprogress: (p) => notices.push(p) });
        // The SDK hands notifications on a turn later than answers, so the last may come too late to count.
        assert.ok(notices.length >= 1, JSON.stringify(notices));
        for (const [i, { progress, total, message }] of notices.entries()) {
          assert.equal(total, 3);
          assert.equal(message, `${progress}/3 requests`);
          if (i > 0) assert.ok(progress > notices[i - 1].progress);
        }
      });

      const { tools } = await client.listTools();
      const byName = Object.fromEntries(tools.map((tool) => [tool.name, tool]));

      await t.test('schemas compile under strict ajv', () => {
        // The first version's descriptors stay as they were, with a union type for run_collection.folder.
        const ajv = new Ajv2020({ strict: true, allowUnionTypes: !era.current });
        for (const tool of tools) {
          ajv.compile(tool.inputSchema);
          if (tool.outputSchema) ajv.compile(tool.outputSchema);
        }
      });

      await t.test('annotations and titles', () => {
        if (!era.current) {
          assert.ok(tools.every((tool) => tool.annotations === undefined && tool.outputSchema === undefined));
          return;
        }
        assert.deepEqual(byName.import_postman.annotations,
          { title: 'Read a Postman collection', readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false });
        for (const name of ['http_request', 'run_collection', 'load_test']) {
          assert.equal(byName[name].annotations.readOnlyHint, false, name);
          assert.equal(byName[name].annotations.openWorldHint, true, name);
        }
        assert.equal(byName.load_test.annotations.destructiveHint, true);
        assert.equal(Boolean(byName.http_request.title), era.structured);
        assert.ok(byName.http_request.inputSchema.properties.cacert && byName.http_request.inputSchema.properties.max_length);
      });

      if (!era.current) return;

      await t.test('failures are results the model reads', async () => {
        const refused = `http://127.0.0.1:${await closedPort()}/`;
        const cases = [
          [{ name: 'http_request', arguments: { url: refused } }, /^HTTP request error: .*\nCause: Failed to connect/s],
          [{ name: 'load_test', arguments: { url: baseUrl, total_requests: '5' } },
            /total_requests must be an integer of at least 1; it is the string "5"/],
          [{ name: 'load_test', arguments: { url: baseUrl, total_requests: -1 } },
            /total_requests must be an integer of at least 1; it is the number -1/],
          [{ name: 'run_collection', arguments: { collection_json: '{"item": [' } }, /^Collection run error: Invalid JSON format/],
          [{ name: 'http_request', arguments: { url: baseUrl, method: 'GET X' } }, /^Invalid arguments for http_request: invalid method 'GET X'/],
        ];
        const before = requestsTo('/');
        for (const [params, text] of cases) {
          const result = await client.callTool(params);
          assert.equal(result.isError, true, JSON.stringify(result));
          assert.match(result.content[0].text, text);
        }
        assert.equal(requestsTo('/'), before, 'refused arguments send nothing');
        await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), (error) => {
          assert.equal(error.code, -32602);
          return true;
        });
      });

      await t.test('long bodies come in windows, binary bodies by their type and size', async () => {
        const first = await client.callTool({ name: 'http_request', arguments: { url: `${baseUrl}/big` } });
        const text = first.content[0].text;
        assert.match(text, /The body has 12000 characters; characters 0 to 5000 are shown\. To read on, call again with start_index 5000\.$/);
        const next = await client.callTool({ name: 'http_request', arguments: { url: `${baseUrl}/big`, start_index: 11000, max_length: 5000 } });
        const record = JSON.parse(next.content[0].text.split('\n\n')[0]);
        assert.equal(record.response_body.length, 1000);
        assert.deepEqual(record.body_window, { start_index: 11000, shown_characters: 1000, total_characters: 12000 });
        const binary = await client.callTool({ name: 'http_request', arguments: { url: `${baseUrl}/binary` } });
        assert.match(binary.content[0].text, /The body is binary \(image\/png, 12 bytes\) and is not shown\.$/);
        if (era.structured) assert.deepEqual(binary.structuredContent.binary_body, { content_type: 'image/png', bytes: 12 });
      });

      await t.test('load_test keeps the histogram out of the text unless asked', async () => {
        const plain = await client.callTool({ name: 'load_test', arguments: { url: `${baseUrl}/h`, total_requests: 4, concurrency: 2 } });
        assert.ok(!plain.content[0].text.includes('latency_histogram'));
        const asked = await client.callTool({ name: 'load_test', arguments: { url: `${baseUrl}/h`, total_requests: 4, concurrency: 2, include_histogram: true } });
        assert.ok(asked.content[0].text.includes('latency_histogram'));
        if (era.structured) assert.ok(Array.isArray(plain.structuredContent.latency_histogram));
      });

      if (!era.structured) return;

      await t.test('structuredContent matches its outputSchema', async () => {
        const ajv = new Ajv2020({ strict: true });
        const calls = [
          { name: 'http_request', arguments: { url: `${baseUrl}/items` } },
          { name: 'http_request', arguments: { url: `${baseUrl}/big`, max_length: 10 } },
          { name: 'load_test', arguments: { url: `${baseUrl}/s`, total_requests: 3, concurrency: 1 } },
          { name: 'import_postman', arguments: { collection_json: { info: { name: 'O' }, item: [{ name: 'A', request: `${baseUrl}/a` }] } } },
          { name: 'run_collection', arguments: { collection_json: { info: { name: 'O' }, item: [{ name: 'A', request: `${baseUrl}/a` }] } } },
        ];
        for (const params of calls) {
          const result = await client.callTool(params);
          assert.equal(result.isError, undefined, JSON.stringify(result));
          const validate = ajv.compile(byName[params.name].outputSchema);
          assert.ok(validate(result.structuredContent), `${params.name}: ${JSON.stringify(validate.errors)}`);
        }
      });
    } finally {
      await client.close();
      assert.equal(stderr, '');
    }
  });
}

function requestsTo(prefix) {
  return requests.filter((r) => r.url.startsWith(prefix)).length;
}

async function closedPort() {
  const probe = http.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

test('the Inspector CLI lists the tools under --strict and calls them', async (t) => {
  const inspector = path.join(path.dirname(new URL(import.meta.url).pathname), 'node_modules', '.bin', 'mcp-inspector');
  if (!fs.existsSync(inspector)) {
    t.skip('the Inspector is not installed');
    return;
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-inspector-'));
  const run = (...args) => new Promise((resolve) => {
    execFile(process.execPath, [inspector, '--cli', ...args], {
      env: { ...process.env, HOME: scratch, MCP_CATALOG_PATH: path.join(scratch, 'mcp.json') }, timeout: 60000,
    }, (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
  try {
    const listed = await run('--strict', binary, 'mcp', '--method', 'tools/list');
    assert.equal(listed.code, 0, listed.stderr);
    assert.deepEqual(JSON.parse(listed.stdout).tools.map((tool) => tool.name),
      ['http_request', 'load_test', 'import_postman', 'run_collection']);
    const called = await run(binary, 'mcp', '--method', 'tools/call', '--tool-name', 'http_request',
      '--tool-arg', `url=${baseUrl}/inspected`, '--tool-arg', 'max_length=5');
    assert.equal(called.code, 0, called.stderr);
    const result = JSON.parse(called.stdout);
    assert.equal(result.structuredContent.status, 200);
    assert.equal(result.structuredContent.response_body, '{"ok"');
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
