// pm.request and pm.response (and what pm.sendRequest answers with), and the assertions chai gains for
// them: `pm.response.to.have.status(200)` and the like.

class RequestBody {
  constructor(body) {
    body = body || {};
    this.mode = body.mode || undefined;
    this.raw = body.raw;
    const fields = (body.fields || []).map((f) => ({ key: f.key, value: f.value }));
    this.urlencoded = new QueryList(this.mode === 'urlencoded' ? fields : []);
    this.formdata = new QueryList(this.mode === 'formdata' ? fields : []);
    if (this.mode === 'graphql') this.graphql = { query: body.raw };
  }
  update(body) { Object.assign(this, new RequestBody(typeof body === 'string' ? { mode: 'raw', raw: body } : body)); }
  isEmpty() { return !this.mode || (this.mode === 'raw' && !this.raw); }
  toString() {
    if (this.mode === 'raw') return this.raw === undefined ? '' : String(this.raw);
    if (this.mode === 'urlencoded') return this.urlencoded.toString();
    if (this.mode === 'graphql') return JSON.stringify(this.graphql || {});
    return '';
  }
  toJSON() {
    const out = { mode: this.mode || '' };
    if (this.mode === 'raw') out.raw = this.raw === undefined ? '' : String(this.raw);
    if (this.mode === 'graphql') out.raw = this.graphql ? String(this.graphql.query || '') : '';
    out.fields = (this.mode === 'urlencoded' ? this.urlencoded : this.mode === 'formdata' ? this.formdata : new QueryList())
      .all().map((m) => ({ key: m.key, value: variableText(m.value) }));
    return out;
  }
}

class Request {
  constructor(data) {
    this.method = data.method;
    this.url = new Url(data.url);
    this.headers = new HeaderList(data.headers);
    this.body = new RequestBody(data.body);
  }
  get to() { return chaiModule().expect(this).to; }
  addHeader(header) { this.headers.add(header); }
  upsertHeader(header) { this.headers.upsert(header); }
  removeHeader(key) { this.headers.remove(typeof key === 'object' ? key.key : key); }
  getHeaders() { return this.headers.toObject(); }
  toJSON() {
    const body = this.body instanceof RequestBody ? this.body : new RequestBody(typeof this.body === 'string' ? { mode: 'raw', raw: this.body } : this.body);
    return {
      method: String(this.method || 'GET').toUpperCase(),
      url: String(this.url),
      headers: this.headers.all().map((h) => ({ key: h.key, value: variableText(h.value) })),
      body: body.toJSON(),
    };
  }
}

// Cookies a response set, read from its Set-Cookie header.
class Cookie {
  constructor(text) {
    const parts = String(text).split(';');
    const first = parts.shift();
    const equals = first.indexOf('=');
    this.name = (equals < 0 ? first : first.slice(0, equals)).trim();
    this.value = equals < 0 ? '' : first.slice(equals + 1).trim();
    for (const part of parts) {
      const at = part.indexOf('=');
      const key = (at < 0 ? part : part.slice(0, at)).trim().toLowerCase();
      const value = at < 0 ? true : part.slice(at + 1).trim();
      if (key === 'domain') this.domain = value;
      else if (key === 'path') this.path = value;
      else if (key === 'expires') this.expires = value;
      else if (key === 'max-age') this.maxAge = Number(value);
      else if (key === 'secure') this.secure = true;
      else if (key === 'httponly') this.httpOnly = true;
    }
  }
  get key() { return this.name; }
}

class CookieList extends PropertyList {
  constructor(cookies) {
    super([], false);
    this.members = cookies || [];
  }
  _member(item) { return item instanceof Cookie ? item : Object.assign(new Cookie(''), { name: item.name, value: item.value }); }
  one(name) { let found; for (const c of this.members) if (c.name === String(name)) found = c; return found; }
  toObject() {
    const out = {};
    for (const c of this.members) out[c.name] = c.value;
    return out;
  }
}

function cookiesOf(headers) {
  const cookies = [];
  for (const header of headers.all()) {
    if (header.key.toLowerCase() !== 'set-cookie') continue;
    for (const line of String(header.value).split('\n')) if (line.trim()) cookies.push(new Cookie(line));
  }
  return new CookieList(cookies);
}

class Response {
  constructor(data, body) {
    this.code = data.code;
    this.status = data.status;
    this.headers = new HeaderList(data.headers);
    this.responseTime = data.responseTime;
    this.responseSize = data.responseSize;
    this.cookies = cookiesOf(this.headers);
    this._body = body === undefined ? '' : String(body);
  }
  get to() { return chaiModule().expect(this).to; }
  text() { return this._body; }
  json(reviver) { return JSON.parse(this._body, reviver); }
  reason() { return this.status; }
  size() { return { body: this.responseSize, header: this.headers.toString().length, total: this.responseSize }; }
  dataURI() {
    const type = this.headers.get('content-type') || 'text/plain';
    return 'data:' + type + ';base64,' + btoa(unescape(encodeURIComponent(this._body)));
  }
  toJSON() { return { code: this.code, status: this.status, header: this.headers.toJSON(), responseTime: this.responseTime, responseSize: this.responseSize }; }
}

// The assertions Postman adds to chai for requests and responses.
function httpAssertions(chai, utils) {
  const Assertion = chai.Assertion;
  const isResponse = (value) => value instanceof Response;
  const isMessage = (value) => value instanceof Response || value instanceof Request;

  Assertion.addMethod('status', function (expected) {
    const response = this._obj;
    new Assertion(isResponse(response), 'expected a response').to.be.true;
    if (typeof expected === 'number') {
      this.assert(response.code === expected, 'expected response to have status code #{exp} but got #{act}',
        'expected response to not have status code #{act}', expected, response.code);
    } else {
      this.assert(response.status === expected, 'expected response to have status reason #{exp} but got #{act}',
        'expected response to not have status reason #{act}', expected, response.status);
    }
  });
  Assertion.addMethod('statusCode', function (expected) {
    this.assert(this._obj.code === expected, 'expected response to have status code #{exp} but got #{act}',
      'expected response to not have status code #{act}', expected, this._obj.code);
  });
  Assertion.addMethod('statusReason', function (expected) {
    this.assert(this._obj.status === expected, 'expected response to have status reason #{exp} but got #{act}',
      'expected response to not have status reason #{act}', expected, this._obj.status);
  });

  const statusClasses = {
    info: [100, 199, '1XX'], success: [200, 299, '2XX'], redirection: [300, 399, '3XX'],
    clientError: [400, 499, '4XX'], serverError: [500, 599, '5XX'], error: [400, 599, '4XX or 5XX'],
    accepted: [202, 202, '202'], badRequest: [400, 400, '400'], unauthorized: [401, 401, '401'],
    forbidden: [403, 403, '403'], notFound: [404, 404, '404'], rateLimited: [429, 429, '429'],
  };
  for (const name of Object.keys(statusClasses)) {
    const [low, high, shown] = statusClasses[name];
    Assertion.addProperty(name, function () {
      const code = this._obj.code;
      this.assert(code >= low && code <= high, 'expected response code to be ' + shown + ' but found #{act}',
        'expected response code to not be ' + shown + ' but found #{act}', shown, code);
    });
  }
  // `.ok` stays chai's truthiness check for anything but a response, where it means 200.
  Assertion.overwriteProperty('ok', function (base) {
    return function () {
      if (!isResponse(this._obj)) return base.call(this);
      this.assert(this._obj.code === 200, 'expected response code to be 200 but found #{act}',
        'expected response code to not be 200 but found #{act}', 200, this._obj.code);
    };
  });

  Assertion.addMethod('header', function (key, value) {
    const message = this._obj;
    new Assertion(isMessage(message), 'expected a request or a response').to.be.true;
    const what = isResponse(message) ? 'response' : 'request';
    const has = message.headers.has(key);
    if (arguments.length < 2) {
      this.assert(has, "expected " + what + " to have header with key '" + key + "'",
        "expected " + what + " to not have header with key '" + key + "'", key);
      return;
    }
    const actual = message.headers.get(key);
    if (!has) {
      this.assert(false, "expected " + what + " to have header with key '" + key + "'", '', key);
      return;
    }
    this.assert(actual === value, "expected '" + key + "' " + what + " header to be '" + value + "' but got '" + actual + "'",
      "expected '" + key + "' " + what + " header to not be '" + value + "'", value, actual);
  });

  const bodyText = (message) => (isResponse(message) ? message.text() : String(message.body));
  Assertion.addMethod('body', function (expected) {
    const text = bodyText(this._obj);
    if (arguments.length === 0) {
      this.assert(text.length > 0, 'expected response to have content in body', 'expected response to not have content in body');
    } else if (expected instanceof RegExp) {
      this.assert(expected.test(text), 'expected response body text #{act} to match #{exp}',
        'expected response body text #{act} to not match #{exp}', expected, text);
    } else if (typeof expected === 'string') {
      this.assert(text === expected, 'expected response body to equal #{exp} but got #{act}',
        'expected response body to not equal #{exp}', expected, text);
    } else {
      let json;
      try { json = JSON.parse(text); } catch (e) { json = undefined; }
      this.assert(utils.eql(json, expected), 'expected response body json to equal #{exp} but got #{act}',
        'expected response body json to not equal #{exp}', expected, json);
    }
  });

  const parseBody = (message) => {
    try { return { json: JSON.parse(bodyText(message)) }; } catch (e) { return { error: e }; }
  };
  Assertion.addProperty('json', function () {
    const parsed = parseBody(this._obj);
    this.assert(!parsed.error, 'expected response body to be a valid json but got error #{act}',
      'expected response body not to be a valid json', undefined, parsed.error && parsed.error.message);
  });
  Assertion.addMethod('jsonBody', function (path, value) {
    const parsed = parseBody(this._obj);
    if (parsed.error) {
      this.assert(false, 'expected response body to be a valid json but got error #{act}', '', undefined, parsed.error.message);
      return;
    }
    const json = parsed.json;
    if (arguments.length === 0) {
      this.assert(true, '', 'expected response body not to be a valid json');
    } else if (typeof path !== 'string') {
      this.assert(utils.eql(json, path), 'expected response body json to equal #{exp} but got #{act}',
        'expected response body json to not equal #{exp}', path, json);
    } else {
      const lodash = requireModule('lodash');
      const has = lodash.has(json, path);
      if (arguments.length < 2) {
        this.assert(has, 'expected #{act} in response to contain property #{exp}',
          'expected #{act} in response to not contain property #{exp}', path, json);
      } else {
        const actual = lodash.get(json, path);
        this.assert(has && utils.eql(actual, value), 'expected response body json at "' + path + '" to contain #{exp} but got #{act}',
          'expected response body json at "' + path + '" to not contain #{exp}', value, actual);
      }
    }
  });
  Assertion.addMethod('jsonSchema', function (schema, options) {
    const parsed = parseBody(this._obj);
    const Ajv = requireModule('ajv');
    const validate = new Ajv(Object.assign({ allErrors: true }, options)).compile(schema);
    const valid = !parsed.error && validate(parsed.json);
    const first = validate.errors && validate.errors[0];
    this.assert(valid, 'expected data to satisfy schema but found following errors: \n' +
      (parsed.error ? parsed.error.message : first ? (first.dataPath || 'data') + ' ' + first.message : ''),
    'expected data to not satisfy schema', true, valid);
  });
  Assertion.addMethod('responseTime', function (value) {
    this.assert(this._obj.responseTime === value, 'expected response to have a response time of #{exp} ms but got #{act} ms',
      'expected response to not have a response time of #{exp} ms', value, this._obj.responseTime);
  });
  Assertion.addMethod('responseSize', function (value) {
    this.assert(this._obj.responseSize === value, 'expected response size to equal #{exp} but got #{act}',
      'expected response size to not equal #{exp}', value, this._obj.responseSize);
  });
}
