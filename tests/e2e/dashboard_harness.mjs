// What the dashboard's browser tests share: free ports, the program started on the port it binds and
// stopped by its process id, Debian's Chromium launched headless, and a recording loopback server.
import { spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { chromium } from 'playwright-core';

const children = [];

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts `velmora-studio ui -p 0` and reads the port the system picked from its address line.
export async function startDashboard(binary) {
  const child = spawn(binary, ['ui', '-p', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(child);
  const port = await new Promise((resolve) => {
    let out = '';
    const timer = setTimeout(() => resolve(null), 30000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const address = /live at: http:\/\/127\.0\.0\.1:(\d+)\n/.exec(out);
      if (address) {
        clearTimeout(timer);
        resolve(Number(address[1]));
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      resolve(null);
    });
  });
  if (port) return { child, port, url: `http://127.0.0.1:${port}/` };
  stop(child);
  throw new Error('the dashboard did not start');
}

export function stop(child) {
  if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGKILL');
}

// Every program this module started.
export function stopAll() {
  for (const child of children) stop(child);
}

// launch() runs Chromium on a fresh temporary profile of its own (it refuses --user-data-dir in args).
export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A loopback HTTP server that records every request it reads ({ method, url, headers, body }, in `seen`)
// and leaves the reply to `answer`.
export async function startRecordingServer(answer) {
  const seen = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      const request = { method: req.method, url: req.url, headers: req.headers, body };
      seen.push(request);
      answer(request, res);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    seen,
    url: `http://127.0.0.1:${server.address().port}`,
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
