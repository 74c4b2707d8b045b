// require(): the modules built into the program (bundled at build time from Debian's packages, see
// cmake/bundle_node_module.cmake) and small stand-ins for the few Node built-ins they ask for.

const loadedModules = Object.create(null);

function dirnameOf(file) {
  const slash = file.lastIndexOf('/');
  return slash > 0 ? file.slice(0, slash) : '/';
}

function loadBundle(name) {
  const text = native.module(name);
  if (text === undefined) return undefined;
  const files = Object.create(null);
  // Browser builds look for Node's `global`; the bundle's factories find it in this wrapper.
  const bundle = (0, eval)('(function (global) { return ' + text + '; })\n//# sourceURL=velmora:module/' + name)(globalThis);
  const entry = bundle(function define(file, requires, factory) {
    files[file] = { requires, factory, module: null };
  });
  return requireFile(files, entry);
}

function requireFile(files, file) {
  const record = files[file];
  if (record.module) return record.module.exports;
  const module = { exports: {}, id: file, filename: file, loaded: false, children: [], paths: [] };
  record.module = module;
  const localRequire = function (spec) {
    if (Object.prototype.hasOwnProperty.call(record.requires, spec)) return requireFile(files, record.requires[spec]);
    return requireModule(spec, true);
  };
  record.factory.call(module.exports, module.exports, localRequire, module, file, dirnameOf(file));
  module.loaded = true;
  return module.exports;
}

// EventEmitter as the bundled modules use it (xml2js's parser).
class EventEmitter {
  constructor() { this._events = Object.create(null); }
  on(name, listener) {
    if (!this._events) this._events = Object.create(null);
    (this._events[name] = this._events[name] || []).push(listener);
    return this;
  }
  addListener(name, listener) { return this.on(name, listener); }
  once(name, listener) {
    const wrapper = (...args) => { this.removeListener(name, wrapper); listener.apply(this, args); };
    wrapper.listener = listener;
    return this.on(name, wrapper);
  }
  removeListener(name, listener) {
    const list = this._events && this._events[name];
    if (list) this._events[name] = list.filter((l) => l !== listener && l.listener !== listener);
    return this;
  }
  off(name, listener) { return this.removeListener(name, listener); }
  removeAllListeners(name) {
    if (!this._events) return this;
    if (name === undefined) this._events = Object.create(null);
    else delete this._events[name];
    return this;
  }
  listeners(name) { return ((this._events && this._events[name]) || []).slice(); }
  listenerCount(name) { return this.listeners(name).length; }
  emit(name, ...args) {
    const list = this.listeners(name);
    if (name === 'error' && list.length === 0) throw args[0] instanceof Error ? args[0] : new Error(String(args[0]));
    for (const listener of list) listener.apply(this, args);
    return list.length > 0;
  }
}
EventEmitter.EventEmitter = EventEmitter;

function randomFillSync(array) {
  const hex = native.randomBytes(array.length);
  for (let i = 0; i < array.length; ++i) array[i] = parseInt(hex.substr(i * 2, 2), 16);
  return array;
}

// Built-ins a script may ask for, and the one only the bundled modules get (uuid's random source).
const builtinModules = {
  events: () => EventEmitter,
  timers: () => ({ setTimeout, clearTimeout, setInterval, clearInterval, setImmediate, clearImmediate }),
};
const internalModules = {
  crypto: () => ({
    randomFillSync,
    randomBytes: (n) => randomFillSync(new Uint8Array(n)),
    getRandomValues: randomFillSync,
  }),
};

function requireModule(name, internal) {
  name = String(name);
  const key = (internal ? 'internal:' : '') + name;
  if (Object.prototype.hasOwnProperty.call(loadedModules, key)) return loadedModules[key];
  let exported;
  const bare = name.startsWith('node:') ? name.slice(5) : name;
  if (Object.prototype.hasOwnProperty.call(builtinModules, bare)) exported = builtinModules[bare]();
  else if (internal && Object.prototype.hasOwnProperty.call(internalModules, bare)) exported = internalModules[bare]();
  else if (!internal || !name.startsWith('.')) exported = loadBundle(name);
  if (exported === undefined) {
    const error = new Error("Cannot find module '" + name + "'");
    error.code = 'MODULE_NOT_FOUND';
    throw error;
  }
  loadedModules[key] = exported;
  return exported;
}
