// The sandbox of one run of scripts: pm, postman and the legacy globals over the run's data, the timers
// and sendRequest callbacks a script leaves queued, and the controls the engine drives it with.

let chaiInstance;
function chaiModule() {
  if (!chaiInstance) {
    chaiInstance = requireModule('chai');
    chaiInstance.use(httpAssertions);
  }
  return chaiInstance;
}

// What lasts from one run to the next: the cookies scripts keep in pm.cookies.jar().
const jarCookies = new Map();  // host -> Map(name -> value)

let run;  // the run under way; see begin()

// ---- timers and the work queue ----------------------------------------------------------------------

function queueTimer(fn, delay, args, repeat) {
  if (typeof fn !== 'function') throw new TypeError('a timer needs a function');
  const id = ++run.timerSequence;
  const wait = Math.max(0, Number(delay) || 0);
  run.timers.push({ id, due: Date.now() + wait, sequence: id, fn, args, repeat: repeat ? Math.max(1, wait) : 0 });
  return id;
}
function cancelTimer(id) {
  if (run) run.timers = run.timers.filter((t) => t.id !== id);
}
function setTimeout(fn, delay, ...args) { return queueTimer(fn, delay, args, false); }
function setInterval(fn, delay, ...args) { return queueTimer(fn, delay, args, true); }
function setImmediate(fn, ...args) { return queueTimer(fn, 0, args, false); }
const clearTimeout = cancelTimer;
const clearInterval = cancelTimer;
const clearImmediate = cancelTimer;

function reportError(origin, error) {
  let text;
  if (error instanceof Error || (error && typeof error === 'object' && 'message' in error)) {
    text = (error.name || 'Error') + ': ' + error.message;
  } else {
    text = String(error);
  }
  run.errors.push(origin + ': ' + text);
}

// Runs `fn`, and lists what it throws, or its promise rejects with, as a failure of the script.
function guarded(fn, args) {
  const origin = run.origin;
  try {
    const result = fn.apply(undefined, args || []);
    if (result && typeof result.then === 'function') result.then(undefined, (error) => reportError(origin, error));
  } catch (error) {
    reportError(origin, error);
  }
}

// ---- base64 ---------------------------------------------------------------------------------------

const base64Digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
function btoa(input) {
  const text = String(input);
  let out = '';
  for (let i = 0; i < text.length; i += 3) {
    const codes = [text.charCodeAt(i), text.charCodeAt(i + 1), text.charCodeAt(i + 2)];
    if (codes.some((c) => c > 255)) throw new Error('btoa: the text holds characters outside Latin-1');
    const [a, b, c] = codes;
    out += base64Digits[a >> 2] + base64Digits[((a & 3) << 4) | ((b || 0) >> 4)];
    out += isNaN(b) ? '=' : base64Digits[((b & 15) << 2) | ((c || 0) >> 6)];
    out += isNaN(c) ? '=' : base64Digits[c & 63];
  }
  return out;
}
function atob(input) {
  const text = String(input).replace(/[\t\n\f\r ]/g, '').replace(/=+$/, '');
  if (/[^A-Za-z0-9+/]/.test(text) || text.length % 4 === 1) throw new Error('atob: the text is not base64');
  let out = '';
  let bits = 0;
  let count = 0;
  for (const digit of text) {
    bits = (bits << 6) | base64Digits.indexOf(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += String.fromCharCode((bits >> count) & 255);
    }
  }
  return out;
}

// ---- console ----------------------------------------------------------------------------------------

const console = {};
for (const level of ['log', 'info', 'warn', 'error']) {
  console[level] = (...args) => { if (run) run.console.push({ level, text: formatArguments(args) }); };
}
console.debug = console.log;
console.trace = console.log;

// ---- pm.sendRequest -----------------------------------------------------------------------------------

function requestToSend(request) {
  if (typeof request === 'string') return { method: 'GET', url: request, headers: [], body: { mode: '', raw: '', fields: [] } };
  if (request instanceof Request) return request.toJSON();
  const headers = new HeaderList();
  const header = request.header || request.headers;
  if (typeof header === 'string') header.split('\n').filter((l) => l.trim()).forEach((l) => headers.add(l));
  else if (Array.isArray(header)) header.forEach((h) => headers.add(h));
  else if (header && typeof header === 'object') Object.keys(header).forEach((key) => headers.add({ key, value: header[key] }));
  let body = request.body;
  if (typeof body === 'string') body = { mode: 'raw', raw: body };
  else if (body && body.mode === 'urlencoded') body = { mode: 'urlencoded', fields: body.urlencoded || [] };
  else if (body && body.mode === 'formdata') body = { mode: 'formdata', fields: body.formdata || [] };
  else if (body && body.mode === 'graphql') body = { mode: 'graphql', raw: JSON.stringify(body.graphql || {}) };
  return new Request({ method: request.method || 'GET', url: String(request.url || ''), headers: headers.all(), body: body || {} }).toJSON();
}

function sendRequest(request, callback) {
  const asked = requestToSend(request);
  const origin = run.origin;
  const promise = new Promise((resolve, reject) => {
    run.sends.push({ asked, origin, resolve, reject });
  });
  if (typeof callback !== 'function') return promise;
  promise.then((response) => guarded(callback, [null, response]), (error) => guarded(callback, [error, undefined]));
  return undefined;
}

// ---- the pm object ----------------------------------------------------------------------------------------

function makeTest(fn) {
  const entry = { name: '', passed: true, skipped: false, error: '', pending: false };
  const fail = (error) => {
    entry.passed = false;
    entry.pending = false;
    if (error && typeof error === 'object' && 'message' in error) {
      entry.error = error.name && error.name !== 'AssertionError' ? error.name + ': ' + error.message : String(error.message);
    } else {
      entry.error = String(error);
    }
  };
  return { entry, fail, fn };
}

function test(name, fn) {
  const { entry, fail } = makeTest();
  entry.name = String(name);
  run.assertions.push(entry);
  if (typeof fn !== 'function') {
    entry.skipped = true;
    return pm;
  }
  try {
    if (fn.length > 0) {
      // A test that takes `done` ends when it calls it.
      entry.pending = true;
      fn((error) => { if (error) fail(error); else entry.pending = false; });
    } else {
      const result = fn();
      if (result && typeof result.then === 'function') {
        entry.pending = true;
        result.then(() => { entry.pending = false; }, fail);
      }
    }
  } catch (error) {
    fail(error);
  }
  return pm;
}
test.skip = function (name) {
  run.assertions.push({ name: String(name), passed: true, skipped: true, error: '', pending: false });
  return pm;
};

function cookieJar() {
  const hostOf = (url) => new Url(url).getHost().toLowerCase();
  const later = (callback, ...args) => { if (typeof callback === 'function') setTimeout(callback, 0, ...args); };
  const cookiesOfHost = (url) => {
    const host = hostOf(url);
    if (!jarCookies.has(host)) jarCookies.set(host, new Map());
    return jarCookies.get(host);
  };
  return {
    set(url, name, value, callback) {
      if (typeof name === 'object' && name !== null) {
        callback = value;
        value = name.value;
        name = name.name;
      }
      cookiesOfHost(url).set(String(name), String(value));
      later(callback, null, { name: String(name), value: String(value) });
    },
    get(url, name, callback) { later(callback, null, cookiesOfHost(url).get(String(name))); },
    getAll(url, callback) {
      later(callback, null, Array.from(cookiesOfHost(url), ([key, value]) => ({ name: key, value })));
    },
    unset(url, name, callback) { cookiesOfHost(url).delete(String(name)); later(callback, null); },
    clear(url, callback) { cookiesOfHost(url).clear(); later(callback, null); },
  };
}

function makePm(input) {
  const scopes = run.scopes;
  // Strongest first.
  const layers = [scopes.overrides, scopes.local, scopes.iterationData, scopes.environment, scopes.collection, scopes.globals];
  const variables = {
    has: (key) => layers.some((s) => s.has(key)),
    get: (key) => {
      for (const scope of layers) if (scope.has(key)) return scope.get(key);
      return undefined;
    },
    set: (key, value) => scopes.local.set(key, value),
    unset: (key) => scopes.local.unset(key),
    toObject: () => Object.assign({}, ...layers.slice().reverse().map((s) => s.toObject())),
    replaceIn: (template) => replaceIn(template, layers.slice().reverse()),
  };
  const choose = (name) => { run.nextRequest = { set: true, name: name === null || name === undefined ? null : String(name) }; };
  const pm = {
    info: {
      eventName: input.event,
      iteration: input.info.iteration,
      iterationCount: input.info.iterationCount,
      requestName: input.info.requestName,
      requestId: input.info.requestId,
    },
    variables,
    environment: scopes.environment,
    collectionVariables: scopes.collection,
    globals: scopes.globals,
    iterationData: scopes.iterationData,
    request: run.request,
    test,
    expect: (...args) => chaiModule().expect(...args),
    sendRequest,
    execution: {
      setNextRequest: choose,
      skipRequest: () => { if (input.event === 'prerequest') run.skipRequest = true; },
      location: [],
    },
    cookies: run.response ? run.response.cookies : new CookieList(),
    require: (name) => requireModule(name),
  };
  pm.cookies.jar = cookieJar;
  if (run.response) pm.response = run.response;
  return pm;
}

// The legacy sandbox, as scripts written for Postman's first runner use it.
function makePostman(input) {
  const scopes = run.scopes;
  const header = (name) => (run.response ? run.response.headers.get(name) : undefined);
  return {
    setNextRequest: (name) => { run.nextRequest = { set: true, name: name === null || name === undefined ? null : String(name) }; },
    setEnvironmentVariable: (key, value) => scopes.environment.set(key, value),
    getEnvironmentVariable: (key) => scopes.environment.get(key),
    clearEnvironmentVariable: (key) => scopes.environment.unset(key),
    clearEnvironmentVariables: () => scopes.environment.clear(),
    setGlobalVariable: (key, value) => scopes.globals.set(key, value),
    getGlobalVariable: (key) => scopes.globals.get(key),
    clearGlobalVariable: (key) => scopes.globals.unset(key),
    clearGlobalVariables: () => scopes.globals.clear(),
    getResponseHeader: header,
    getResponseCookie: (name) => {
      const cookie = run.response ? run.response.cookies.one(name) : undefined;
      return cookie ? { name: cookie.name, value: cookie.value } : null;
    },
  };
}

function xml2Json(text) {
  let out;
  new (requireModule('xml2js').Parser)({ explicitArray: false, async: false }).parseString(String(text), (error, result) => {
    if (error) throw error;
    out = result;
  });
  return out;
}

function installGlobals(input, body) {
  const g = globalThis;
  const scopes = run.scopes;
  g.pm = makePm(input);
  g.postman = makePostman(input);
  g.require = (name) => requireModule(name);
  Object.assign(g, { console, setTimeout, setInterval, setImmediate, clearTimeout, clearInterval, clearImmediate, atob, btoa, xml2Json });
  g.environment = scopes.environment.toObject();
  g.globals = scopes.globals.toObject();
  g.data = scopes.iterationData.toObject();
  g.iteration = input.info.iteration;
  const request = input.request;
  g.request = {
    url: request.url,
    method: request.method,
    headers: new HeaderList(request.headers).toObject(false, true),
    data: request.body.mode === 'raw' ? request.body.raw : new QueryList(request.body.fields).toObject(),
    name: input.info.requestName,
    id: input.info.requestId,
  };
  if (run.response) {
    const response = run.response;
    g.responseBody = body;
    g.responseCode = { code: response.code, name: response.status, detail: response.status };
    g.responseHeaders = response.headers.toObject(false, true);
    g.responseTime = response.responseTime;
    g.responseCookies = response.cookies.all().map((c) => ({ name: c.name, value: c.value, domain: c.domain, path: c.path }));
  } else {
    for (const name of ['responseBody', 'responseCode', 'responseHeaders', 'responseTime', 'responseCookies']) delete g[name];
  }
}

// ---- the engine's controls --------------------------------------------------------------------------

function scopeLists() {
  const s = run.scopes;
  return { globals: s.globals.list(), collection: s.collection.list(), environment: s.environment.list(), iterationData: s.iterationData.list(), local: s.local.list(), overrides: s.overrides.list() };
}

const control = {
  // A new run of scripts for one event of one request.
  begin(inputText, body) {
    const input = JSON.parse(inputText);
    const s = input.scopes;
    run = {
      event: input.event,
      origin: '',
      assertions: [],
      errors: [],
      console: [],
      timers: [],
      timerSequence: 0,
      sends: [],
      nextRequest: { set: false, name: null },
      skipRequest: false,
      scopes: {
        globals: new VariableScope(s.globals, 'globals'),
        collection: new VariableScope(s.collection, 'collection'),
        environment: new VariableScope(s.environment, 'environment'),
        iterationData: new VariableScope(s.iterationData, 'iterationData'),
        local: new VariableScope(s.local, 'local'),
        overrides: new VariableScope(s.overrides, 'overrides'),
      },
      request: new Request(input.request),
      response: input.response ? new Response(input.response, body) : undefined,
    };
    run.requestBefore = JSON.stringify(run.request.toJSON());
    installGlobals(input, body);
  },
  enter(origin) {
    run.origin = origin;
    globalThis.tests = {};
  },
  main(fn) { guarded(fn); },
  // Reruns a script that uses `await` outside a function as the body of an async function.
  compileAsync(code, origin) {
    return (0, eval)('(async function () {\n' + code + '\n})\n//# sourceURL=' + origin);
  },
  report(origin, error) { run.errors.push(origin + ': ' + (error instanceof Error ? error.name + ': ' + error.message : String(error))); },
  // One piece of queued work: a request to send, else the next timer due. The milliseconds to wait for
  // the next timer, 0 when work was done, -1 when nothing is left.
  step() {
    if (run.sends.length > 0) {
      const send = run.sends.shift();
      run.origin = send.origin;
      let answer;
      try {
        answer = JSON.parse(native.send(JSON.stringify(send.asked)));
      } catch (error) {
        send.reject(error);
        return 0;
      }
      send.resolve(new Response(answer, answer.body));
      return 0;
    }
    if (run.timers.length === 0) return -1;
    run.timers.sort((a, b) => a.due - b.due || a.sequence - b.sequence);
    const timer = run.timers[0];
    const wait = timer.due - Date.now();
    if (wait > 0) return wait;
    if (timer.repeat) {
      timer.due = Date.now() + timer.repeat;
      timer.sequence = ++run.timerSequence;
    } else {
      run.timers.shift();
    }
    guarded(timer.fn, timer.args);
    return 0;
  },
  // The script is over: what it left queued goes, and its legacy `tests` become assertions.
  leave() {
    run.timers = [];
    run.sends = [];
    const legacy = globalThis.tests;
    if (legacy && typeof legacy === 'object') {
      for (const name of Object.keys(legacy)) {
        const passed = !!legacy[name];
        run.assertions.push({ name, passed, skipped: false, error: passed ? '' : 'expected ' + inspect(legacy[name]) + ' to be truthy', pending: false });
      }
    }
  },
  finish() {
    const assertions = run.assertions.map((a) => ({
      name: a.name,
      passed: a.passed && !a.pending,
      skipped: a.skipped,
      error: a.pending && a.passed ? 'the test did not finish before its script ended' : a.error,
    }));
    let request = null;
    const after = JSON.stringify(run.request.toJSON());
    if (run.event === 'prerequest' && after !== run.requestBefore) request = JSON.parse(after);
    const out = {
      assertions,
      errors: run.errors,
      console: run.console,
      scopes: scopeLists(),
      request,
      nextRequest: run.nextRequest,
      skipRequest: run.skipRequest,
    };
    run = undefined;
    return JSON.stringify(out);
  },
};
