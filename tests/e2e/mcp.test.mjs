// The MCP server as an assistant host drives it: the official client SDK over standard input and output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

const binary = process.env.VELMORA_BINARY;
const collectionsDir = process.env.VELMORA_COLLECTIONS_DIR;
const fixturesDir = process.env.VELMORA_FIXTURES_DIR
  ?? path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'fixtures');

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
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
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

  transport = new StdioClientTransport({ command: binary, args: ['mcp'], stderr: 'pipe' });
  transport.stderr.on('data', (chunk) => { stderrText += chunk; });
  client = new Client({ name: 'velmora-e2e', version: '0.0.1' });
  // The SDK offers its newest protocol version; it must accept our answer of 2024-11-05.
  await client.connect(transport);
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
