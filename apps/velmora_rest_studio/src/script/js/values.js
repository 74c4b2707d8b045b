// The collection SDK's shapes as scripts meet them: lists of key/value members (headers, query, cookies),
// URLs, variable scopes, and the text console.log makes of values.

function hasOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// A list of {key, value} members; header names match in any case.
class PropertyList {
  constructor(members, caseInsensitive) {
    this._caseInsensitive = !!caseInsensitive;
    this.members = [];
    for (const member of members || []) this.add(member);
  }
  _same(a, b) {
    return this._caseInsensitive ? String(a).toLowerCase() === String(b).toLowerCase() : String(a) === String(b);
  }
  _member(item) {
    if (typeof item === 'string') {
      const colon = item.indexOf(':');
      return colon < 0 ? { key: item.trim(), value: '' } : { key: item.slice(0, colon).trim(), value: item.slice(colon + 1).trim() };
    }
    return { key: String(item.key), value: item.value === undefined || item.value === null ? item.value : String(item.value), disabled: !!item.disabled };
  }
  _enabled() { return this.members.filter((m) => !m.disabled); }
  add(item) { if (item !== undefined && item !== null) this.members.push(this._member(item)); }
  append(item) { this.add(item); }
  prepend(item) { if (item !== undefined && item !== null) this.members.unshift(this._member(item)); }
  upsert(item) {
    if (item === undefined || item === null) return;
    const member = this._member(item);
    const found = this.members.find((m) => this._same(m.key, member.key));
    if (found) Object.assign(found, member);
    else this.members.push(member);
  }
  remove(predicate) {
    const matches = typeof predicate === 'function' ? predicate
      : (m) => this._same(m.key, typeof predicate === 'object' && predicate !== null ? predicate.key : predicate);
    this.members = this.members.filter((m, i) => !matches(m, i));
  }
  clear() { this.members = []; }
  populate(items) { for (const item of items || []) this.add(item); }
  repopulate(items) { this.clear(); this.populate(items); }
  one(key) {
    let found;
    for (const m of this._enabled()) if (this._same(m.key, key)) found = m;
    return found;
  }
  get(key) { const m = this.one(key); return m === undefined ? undefined : m.value; }
  has(key, value) {
    const m = this.one(key);
    return m !== undefined && (arguments.length < 2 || m.value === value);
  }
  all() { return this._enabled().slice(); }
  count() { return this._enabled().length; }
  idx(index) { return this._enabled()[index]; }
  indexOf(item) { return this._enabled().indexOf(item); }
  each(fn, context) { this._enabled().forEach((m, i) => fn.call(context, m, i)); }
  map(fn, context) { return this._enabled().map((m, i) => fn.call(context, m, i)); }
  filter(fn, context) { return this._enabled().filter((m, i) => fn.call(context, m, i)); }
  find(fn, context) { return this._enabled().find((m, i) => fn.call(context, m, i)); }
  reduce(fn, start, context) { return this._enabled().reduce((a, m, i) => fn.call(context, a, m, i), start); }
  toObject(excludeDisabled, caseSensitive, multiValue) {
    const out = {};
    for (const m of excludeDisabled === false ? this.members : this._enabled()) {
      const key = this._caseInsensitive && !caseSensitive ? m.key.toLowerCase() : m.key;
      if (multiValue && hasOwn(out, key)) out[key] = [].concat(out[key], m.value);
      else out[key] = m.value;
    }
    return out;
  }
  toJSON() { return this.members.map((m) => (m.disabled ? { key: m.key, value: m.value, disabled: true } : { key: m.key, value: m.value })); }
  toString() { return this._enabled().map((m) => (m.value === undefined || m.value === null ? m.key : m.key + '=' + m.value)).join('&'); }
}

class HeaderList extends PropertyList {
  constructor(members) { super(members, true); }
  toString() { return this._enabled().map((m) => m.key + ': ' + m.value + '\n').join(''); }
}

class QueryList extends PropertyList {
  constructor(members) { super(members, false); }
}

// A URL kept in parts, "{{variables}}" and all, as written.
class Url {
  constructor(raw) { this.update(raw); }
  update(raw) {
    let rest = String(raw === undefined || raw === null ? '' : raw);
    this.protocol = undefined;
    this.port = undefined;
    this.hash = undefined;
    this.auth = undefined;
    const hashAt = rest.indexOf('#');
    if (hashAt >= 0) {
      this.hash = rest.slice(hashAt + 1);
      rest = rest.slice(0, hashAt);
    }
    let query = [];
    const queryAt = rest.indexOf('?');
    if (queryAt >= 0) {
      query = rest.slice(queryAt + 1).split('&').filter((p) => p !== '').map((pair) => {
        const equals = pair.indexOf('=');
        return equals < 0 ? { key: pair, value: null } : { key: pair.slice(0, equals), value: pair.slice(equals + 1) };
      });
      rest = rest.slice(0, queryAt);
    }
    const protocol = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(rest);
    if (protocol) {
      this.protocol = protocol[1];
      rest = rest.slice(protocol[0].length);
    }
    const slash = rest.indexOf('/');
    let authority = slash < 0 ? rest : rest.slice(0, slash);
    const path = slash < 0 ? '' : rest.slice(slash + 1);
    const at = authority.lastIndexOf('@');
    if (at >= 0) {
      const credentials = authority.slice(0, at).split(':');
      this.auth = { user: credentials[0], password: credentials.slice(1).join(':') };
      authority = authority.slice(at + 1);
    }
    const port = /:(\d+|\{\{[^}]*\}\})$/.exec(authority);
    if (port) {
      this.port = port[1];
      authority = authority.slice(0, port.index);
    }
    this.host = authority === '' ? [] : authority.split('.');
    this.path = slash < 0 ? [] : path.split('/');
    this.query = new QueryList(query);
  }
  getHost() { return this.host.join('.'); }
  getRemote(forcePort) {
    const port = this.port !== undefined ? this.port : forcePort ? (this.protocol === 'https' ? '443' : '80') : undefined;
    return this.getHost() + (port !== undefined ? ':' + port : '');
  }
  getPath() { return '/' + this.path.join('/'); }
  getQueryString() { return this.query.toString(); }
  getPathWithQuery() {
    const query = this.getQueryString();
    return this.getPath() + (query ? '?' + query : '');
  }
  addQueryParams(params) {
    if (typeof params === 'string') params = new Url('?' + params).query.members;
    for (const param of [].concat(params)) this.query.add(param);
  }
  removeQueryParams(keys) {
    for (const key of [].concat(keys)) this.query.remove(typeof key === 'object' ? key.key : key);
  }
  toString() {
    let text = '';
    if (this.protocol !== undefined) text += this.protocol + '://';
    if (this.auth) text += this.auth.user + (this.auth.password ? ':' + this.auth.password : '') + '@';
    text += this.getHost();
    if (this.port !== undefined) text += ':' + this.port;
    if (this.path.length) text += '/' + this.path.join('/');
    const query = this.getQueryString();
    if (query) text += '?' + query;
    if (this.hash !== undefined) text += '#' + this.hash;
    return text;
  }
  toJSON() { return this.toString(); }
}

// What a scope hands back across the program: its values as text.
function variableText(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'object') {
    try { return JSON.stringify(value); } catch (e) { return String(value); }
  }
  return String(value);
}

// One of Postman's variable scopes, in the order its variables were first set.
class VariableScope {
  constructor(list, name) {
    this.name = name;
    this._values = new Map();
    for (const entry of list || []) this._values.set(entry.key, entry.value);
  }
  has(key) { return this._values.has(String(key)); }
  get(key) { return this._values.get(String(key)); }
  set(key, value) {
    if (typeof key === 'object' && key !== null) {
      for (const name of Object.keys(key)) this._values.set(name, key[name]);
      return;
    }
    this._values.set(String(key), value);
  }
  unset(key) { this._values.delete(String(key)); }
  clear() { this._values.clear(); }
  toObject() {
    const out = {};
    for (const [key, value] of this._values) out[key] = value;
    return out;
  }
  toJSON() { return { name: this.name, values: this.list() }; }
  replaceIn(template) { return replaceIn(template, [this]); }
  list() { return Array.from(this._values, ([key, value]) => ({ key, value: variableText(value) })); }
}

// "{{name}}" replaced as requests are built, from scopes strongest last.
function replaceIn(template, scopes) {
  if (template === undefined || template === null) return template;
  const resolved = new Map();
  for (const scope of scopes) for (const [key, value] of scope._values) resolved.set(key, variableText(value));
  return native.substitute(String(template), JSON.stringify(Array.from(resolved, ([key, value]) => ({ key, value }))));
}

// The text console.log and friends make of their arguments, much as Node's util.format does.
function inspect(value) {
  if (typeof value === 'number') return Object.is(value, -0) ? '-0' : String(value);
  if (typeof value === 'bigint') return value + 'n';
  if (value instanceof Error) return value.name + ': ' + value.message;
  return chaiModule().util.inspect(value);
}

function formatArguments(args) {
  let first = 0;
  let text = '';
  if (typeof args[0] === 'string' && /%[sdifjoO%]/.test(args[0]) && args.length > 1) {
    first = 1;
    text = args[0].replace(/%([sdifjoO%])/g, (all, kind) => {
      if (kind === '%') return '%';
      if (first >= args.length) return all;
      const value = args[first++];
      switch (kind) {
        case 's': return typeof value === 'string' ? value : inspect(value);
        case 'd': case 'i': return String(kind === 'i' ? parseInt(value, 10) : Number(value));
        case 'f': return String(parseFloat(value));
        case 'j': try { return JSON.stringify(value); } catch (e) { return '[Circular]'; }
        default: return inspect(value);
      }
    });
  }
  const rest = args.slice(first).map((value) => (typeof value === 'string' ? value : inspect(value)));
  return (first ? [text] : []).concat(rest).join(' ');
}
