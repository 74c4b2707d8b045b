// deploy/kubernetes/run.sh against what clusters do, played by a stand-in kubectl (stand_in_kubectl.sh):
// a shard that failed, a log that cannot be read, a Job deleted while it ran. The shards' logs are those
// of real shards run here against a loopback server, and the merge is the real program's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const runScript = path.resolve(here, '../../deploy/kubernetes/run.sh');
const standIn = path.join(here, 'stand_in_kubectl.sh');
const binary = process.env.VELMORA_BINARY;
const jobName = 'velmora-load-stand-in';

// Each shard's log as a pod's would read: standard error's lines, then the JSON report.
async function shardLogs(url, shards) {
  const logs = [];
  for (let i = 0; i < shards; i++) {
    const { stdout, stderr } = await run(binary, ['load', url, '-c', '3', '-n', '9', '--run-id', jobName,
      '--shard', `${i}/${shards}`, '--json'], { env: { ...process.env, NO_COLOR: '1' } });
    logs.push(stderr + stdout);
  }
  return logs;
}

// run.sh with the stand-in playing `job` and the pods given as [index, name, log or null when unreadable].
async function runWith(job, pods, options) {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-stand-in-'));
  fs.writeFileSync(path.join(state, 'job'), job);
  for (const [index, name, log] of pods) {
    fs.mkdirSync(path.join(state, 'pods', String(index)), { recursive: true });
    fs.writeFileSync(path.join(state, 'pods', String(index), `${name}.${log === null ? 'unreadable' : 'log'}`),
      log ?? '');
  }
  const env = { ...process.env, KUBECTL: standIn, STAND_IN_STATE: state, VELMORA_STUDIO: binary, NO_COLOR: '1',
    RUN_SH_POLL_SECONDS: '0' };
  try {
    const { stdout, stderr } = await run('bash', [runScript, '--shards', '3', '--name', jobName, '--lead', '0',
      '--out', path.join(state, 'out'), ...options, '--', 'http://127.0.0.1:1/'], { env });
    return { status: 0, stdout, stderr, state };
  } catch (e) {
    return { status: e.code, stdout: e.stdout, stderr: e.stderr, state };
  } finally {
    fs.rmSync(state, { recursive: true, force: true });
  }
}

test('run.sh collects what a cluster leaves and merges it', { skip: !binary && 'VELMORA_BINARY is not set' }, async () => {
  const server = http.createServer((req, res) => res.end('ok'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/items`;
  let logs;
  try {
    logs = await shardLogs(url, 3);
  } finally {
    server.close();
  }
  const warned = 'warning: the start time 2026-12-16T08:00:00.000000Z passed 1.000 s before this shard was ready; starting now\n';
  const cases = [
    { what: 'a failed pod still left its report, and a warning is shown',
      job: 'Failed', pods: [[0, 'p0', warned + logs[0]], [1, 'p1', logs[1]], [2, 'p2', logs[2]]], options: [],
      status: 0, out: 'Shards merged  : 3 of 3\n', err: ['run.sh:   shard 0/3: warning: the start time'] },
    { what: 'a log that cannot be read is a missing shard',
      job: 'Complete', pods: [[0, 'p0', logs[0]], [1, 'p1', logs[1]], [2, 'p2', null]], options: ['--allow-missing'],
      status: 0, out: 'Shards merged  : 2 of 3 (missing 2/3)\n',
      err: ['run.sh: shard 2/3: the log of pod p2 cannot be read (Error from server (BadRequest)', 'run.sh: shard 2/3 left no report'] },
    { what: 'without --allow-missing the merge refuses',
      job: 'Complete', pods: [[0, 'p0', logs[0]], [1, 'p1', logs[1]], [2, 'p2', null]], options: [],
      status: 1, out: '', err: ['ERROR: missing shard 2/3 (--allow-missing merges the others)'] },
    { what: 'a deleted Job ends the wait, and the pods left are merged',
      job: 'deleted', pods: [[1, 'p1', logs[1]]], options: ['--allow-missing', '--json'],
      status: 0, out: '"shards":{"count":3,"merged":1,"missing":[0,2]}',
      err: ['run.sh: Job velmora-load-stand-in cannot be read any more (Error from server (NotFound)', 'run.sh: shard 0/3 left no report'] },
    { what: 'no report at all',
      job: 'deleted', pods: [], options: ['--allow-missing'],
      status: 2, out: '', err: ['run.sh: no shard left a report'] },
  ];
  for (const c of cases) {
    const result = await runWith(c.job, c.pods, c.options);
    assert.equal(result.status, c.status, `${c.what}: ${result.stderr}`);
    assert.ok(result.stdout.includes(c.out), `${c.what}: ${result.stdout}`);
    for (const line of c.err) assert.ok(result.stderr.includes(line), `${c.what}: ${result.stderr}`);
  }
});
