// The Kubernetes Job that runs a sharded load test: rendered by deploy/kubernetes/run.sh in its dry-run
// mode (no cluster), read as kubectl reads it, and checked against the Kubernetes API schema offline.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import YAML from 'yaml';
import { Job } from 'kubernetes-models/batch/v1/Job';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const runScript = path.join(root, 'deploy/kubernetes/run.sh');

const hasKubectl = (() => {
  try {
    execFileSync('kubectl', ['version', '--client'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

// run.sh --dry-run, with kubectl on the path or without it (then the filled template is printed as is).
function render(args, { kubectl = true } = {}) {
  const env = { ...process.env, KUBECTL: kubectl ? 'kubectl' : 'kubectl-not-installed' };
  return YAML.parse(execFileSync('bash', [runScript, '--dry-run', ...args], { env, encoding: 'utf8' }));
}

const loadOptions = ['http://api.internal:8080/orders?q=$id', '-m', 'post', '-c', '300', '-n', '90000',
  '-H', 'Authorization: Bearer "t o k"', '-d', '{"a":"x & y\\z"}'];

test('the rendered Job is a valid Indexed Job running one shard per completion index', () => {
  for (const shards of [1, 4, 7]) {
    const job = render(['--shards', String(shards), '--name', 'velmora-load-test', '--lead', '30',
      '--cpu', '500m', '--memory', '128Mi', '--ttl', '600', '--', ...loadOptions]);
    new Job(job).validate();
    assert.equal(job.kind, 'Job');
    assert.equal(job.metadata.name, 'velmora-load-test');
    const spec = job.spec;
    assert.equal(spec.completionMode, 'Indexed');
    assert.equal(spec.completions, shards);
    assert.equal(spec.parallelism, shards);
    // Per index, so that the other shards run on when one fails.
    assert.equal(spec.backoffLimitPerIndex, 0);
    assert.equal(spec.backoffLimit, undefined);
    assert.equal(spec.ttlSecondsAfterFinished, 600);
    const pod = spec.template.spec;
    assert.equal(pod.restartPolicy, 'Never');
    assert.equal(pod.securityContext.runAsNonRoot, true);
    const [container] = pod.containers;
    assert.deepEqual(container.resources.requests, { cpu: '500m', memory: '128Mi' });
    // The load options arrive byte for byte, followed by the run's id (the Job's name) and the shard's own.
    const args = container.args;
    assert.deepEqual(args.slice(0, loadOptions.length + 1), ['load', ...loadOptions]);
    assert.deepEqual(args.slice(loadOptions.length + 1, loadOptions.length + 3), ['--run-id', 'velmora-load-test']);
    const tail = args.slice(loadOptions.length + 3);
    assert.deepEqual([tail[0], tail[1], tail[2], tail[4]], ['--shard', `env/${shards}`, '--start-at', '--json']);
    assert.match(tail[3], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    const lead = (Date.parse(tail[3]) - Date.now()) / 1000;
    assert.ok(lead > 0 && lead <= 31, `start time ${tail[3]} is about 30 s ahead`);
  }
});

test('kubectl reads the manifest as a plain YAML reader does', { skip: !hasKubectl && 'kubectl is not installed' }, () => {
  const args = ['--name', 'velmora-load-same', '--', ...loadOptions];
  const viaKubectl = render(args);
  const plain = render(args, { kubectl: false });
  // The start time follows the clock; the rest must be identical.
  const startOf = (job) => job.spec.template.spec.containers[0].args.at(-2);
  for (const job of [viaKubectl, plain]) job.spec.template.spec.containers[0].args.splice(-2, 1);
  assert.ok(startOf(viaKubectl) !== undefined);
  assert.deepEqual(viaKubectl, plain);
});

test('the schema check catches a broken Job', () => {
  const good = render(['--name', 'velmora-load-broken', '--', 'http://127.0.0.1:1/']);
  const faults = [
    (job) => { job.spec.completions = 'four'; },
    (job) => { job.spec.backoffLimit = '0'; },
    (job) => { delete job.spec.template; },
    (job) => { job.spec.template.spec.containers[0].args = 'load'; },
    (job) => { job.spec.template.spec.containers[0].resources.requests = ['cpu']; },
  ];
  for (const fault of faults) {
    const job = structuredClone(good);
    fault(job);
    assert.throws(() => new Job(job).validate(), undefined, fault.toString());
  }
});

test('run.sh refuses what would make a broken Job', () => {
  for (const args of [['--shards', '0', '--', 'http://x/'], ['--shards', 'two', '--', 'http://x/'],
    ['--name', 'Not_A_Name', '--', 'http://x/'], ['--shards', '2'], ['--frobnicate', '--', 'http://x/'],
    ['--name', 'a'.repeat(64), '--', 'http://x/'], ['--cpu', '1.5 cores', '--', 'http://x/'],
    ['--cpu', '-1', '--', 'http://x/'], ['--memory', '256MB', '--', 'http://x/'], ['--memory', 'lots', '--', 'http://x/']]) {
    assert.throws(() => execFileSync('bash', [runScript, '--dry-run', ...args], { stdio: 'pipe' }),
      (e) => e.status === 2 && /^run\.sh: /.test(e.stderr.toString()), args.join(' '));
  }
});

test('clusters before 1.33 get backoffLimit 0 in place of the limit per index', () => {
  const job = render(['--before-1.33', '--name', 'velmora-load-old', '--', 'http://127.0.0.1:1/']);
  new Job(job).validate();
  assert.equal(job.spec.backoffLimit, 0);
  assert.equal(job.spec.backoffLimitPerIndex, undefined);
});
