// The sandbox in process: what scripts see, what they assert and change, and how they fail.
#include "script/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::script {

// GoogleTest finds PrintTo by argument-dependent lookup, so this one and the next stand in the
// namespace of their types, outside the unnamed one below. A failed comparison then prints a line
// such as log "later" in place of raw bytes.
void PrintTo(const ConsoleLine& line, std::ostream* out) {
  *out << line.level << " \"" << line.text << "\"";
}
void PrintTo(const Assertion& a, std::ostream* out) {
  *out << a.name << (a.passed ? " passed" : " failed") << (a.skipped ? " skipped" : "") << " \"" << a.error
       << "\"";
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Many expectations below rest on these values: 12.5 ms fails below(10), the cookie gives s1, the
// token becomes an environment variable. The header names are in lower case while scripts ask for
// X-Token, so a lookup that minded case would fail. Change a value here only together with the
// tests that quote it.
ScriptResponse json_response() {
  return {.code = 200,
          .status = "OK",
          .headers = {{"content-type", "application/json"},
                      {"x-token", "abc"},
                      {"set-cookie", "session=s1; Path=/"}},
          .body = R"({"token":"t-1","items":[1,2,3],"user":{"name":"Ada"}})",
          .response_time_ms = 12.5,
          .size = 55};
}

// Gives a run of the "test" event with the code as its one source. The source's name, "request",
// is what errors carry as their prefix. Neither `send_request` nor `substitute` is set; a test
// that needs one sets it on the returned run.
ScriptRun test_run(std::string code) {
  ScriptRun run;
  run.event = "test";
  run.sources = {{"request", std::move(code)}};
  run.request = {
      .method = "GET", .url = "http://127.0.0.1:1/items?page=2", .headers = {{"Accept", "*/*"}}, .body = {}};
  run.response = json_response();
  run.info = {.request_name = "List items", .request_id = "r-1", .iteration = 0, .iteration_count = 1};
  return run;
}

// The engine is built on first use and shared by the tests that call this, so globals or timers
// left behind by one script could show up in a later test. Tests that need other limits or another
// library build an engine of their own.
Engine& shared_engine() {
  static Engine engine;
  return engine;
}

// Joins name and error as "name: error", so that comparing with an empty list both checks the run
// and prints what failed. A run that asserted nothing gives an empty list too, so tests that must
// know how many assertions ran check the count separately.
std::vector<std::string> names_failing(const ScriptOutcome& outcome) {
  std::vector<std::string> out;
  for (const Assertion& assertion : outcome.assertions)
    if (!assertion.passed) out.push_back(assertion.name + ": " + assertion.error);
  return out;
}

struct AssertionCase {
  // Statements placed inside the callback of one pm.test, so they must not close its braces.
  const char* code;
  bool passed;
  // Compared for passing cases as well, which therefore hold "" and not a null pointer.
  const char* error;  // when it fails
};

void PrintTo(const AssertionCase& c, std::ostream* out) {
  *out << c.code;
}

class Assertions : public ::testing::TestWithParam<AssertionCase> {};

TEST_P(Assertions, PassOrFailWithChaisMessage) {
  const AssertionCase& c = GetParam();
  // The case's code becomes the body of a single test named 'case'. Whatever it throws, be it a
  // failed expectation or a ReferenceError, has to end up in that test's assertion.
  ScriptOutcome outcome =
      run_script(shared_engine(), test_run(std::string("pm.test('case', () => { ") + c.code + " });"));
  // A failing assertion is a result and no script error, so the list stays empty even for the
  // cases expected to fail.
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  // Stops the test here when the count is off, since the lines below index the first element.
  ASSERT_EQ(outcome.assertions.size(), 1u);
  EXPECT_EQ(outcome.assertions[0].passed, c.passed) << outcome.assertions[0].error;
  EXPECT_EQ(outcome.assertions[0].error, c.error);
}

// The messages are compared in full, so a change in how values are printed, such as the blanks in
// [ 1, 2, 3 ], breaks cases here. Header messages repeat the name as the script spelt it, X-Token,
// though the response holds x-token. The members case passes with [3, 2, 1] against [1, 2, 3]
// because order does not count there. The last case shows an error thrown by the engine, which
// keeps its type name in front.
INSTANTIATE_TEST_SUITE_P(
    Script, Assertions,
    ::testing::Values(
        AssertionCase{"pm.expect([1, 2, 3]).to.include(4);", false, "expected [ 1, 2, 3 ] to include 4"},
        AssertionCase{"pm.expect([1, 2, 3]).to.include(2);", true, ""},
        AssertionCase{"pm.expect({a: 1}).to.deep.equal({a: 2});", false,
                      "expected { a: 1 } to deeply equal { a: 2 }"},
        AssertionCase{"pm.expect('abc').to.have.lengthOf(2);", false,
                      "expected 'abc' to have a length of 2 but got 3"},
        AssertionCase{"pm.response.to.have.status(200);", true, ""},
        AssertionCase{"pm.response.to.have.status(404);", false,
                      "expected response to have status code 404 but got 200"},
        AssertionCase{"pm.response.to.not.have.status(200);", false,
                      "expected response to not have status code 200"},
        AssertionCase{"pm.response.to.be.ok;", true, ""},
        AssertionCase{"pm.response.to.be.success;", true, ""},
        AssertionCase{"pm.response.to.be.clientError;", false,
                      "expected response code to be 4XX but found 200"},
        AssertionCase{"pm.response.to.have.header('X-Token');", true, ""},
        AssertionCase{"pm.response.to.have.header('X-Token', 'abc');", true, ""},
        AssertionCase{"pm.response.to.have.header('X-Missing');", false,
                      "expected response to have header with key 'X-Missing'"},
        AssertionCase{"pm.response.to.have.header('X-Token', 'x');", false,
                      "expected 'X-Token' response header to be 'x' but got 'abc'"},
        AssertionCase{"pm.response.to.be.json;", true, ""},
        AssertionCase{"pm.response.to.have.jsonBody('user.name', 'Ada');", true, ""},
        AssertionCase{"pm.response.to.have.jsonBody('user.name', 'Bob');", false,
                      "expected response body json at \"user.name\" to contain 'Bob' but got 'Ada'"},
        AssertionCase{"pm.response.to.have.body();", true, ""},
        AssertionCase{"pm.expect(pm.response.json().items).to.have.members([3, 2, 1]);", true, ""},
        AssertionCase{"pm.expect(pm.response.responseTime).to.be.below(10);", false,
                      "expected 12.5 to be below 10"},
        AssertionCase{"undefinedFunction();", false,
                      "ReferenceError: Can't find variable: undefinedFunction"}));

TEST(Script, TestsRunInOrderAndSkippedOnesPass) {
  // The skipped callback throws, so its passing shows that it was never called. The async and done
  // forms finish after the script's own statements have run, which makes the outcome wait for
  // promises and for the 5 ms timer. Entries of the old `tests` object become assertions by their
  // truth value.
  ScriptOutcome outcome = run_script(shared_engine(), test_run(R"(
    pm.test('first', function () { pm.expect(1).to.equal(1); });
    pm.test.skip('skipped', function () { throw new Error('never'); });
    pm.test('async', async function () { const v = await Promise.resolve(3); pm.expect(v).to.equal(4); });
    pm.test('done', function (done) { setTimeout(() => { done(); }, 5); });
    tests['legacy true'] = responseCode.code === 200;
    tests['legacy false'] = false;
  )"));
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  ASSERT_EQ(outcome.assertions.size(), 6u);
  // The members are name, passed, skipped and error, in this order; a skipped test counts as
  // passed.
  EXPECT_EQ(outcome.assertions[0], (Assertion{"first", true, false, ""}));
  EXPECT_EQ(outcome.assertions[1], (Assertion{"skipped", true, true, ""}));
  // The expectation fails only after the await has yielded 3, so the rejected promise of the
  // callback must be traced back to the test that returned it.
  EXPECT_EQ(outcome.assertions[2], (Assertion{"async", false, false, "expected 3 to equal 4"}));
  EXPECT_EQ(outcome.assertions[3], (Assertion{"done", true, false, ""}));
  EXPECT_EQ(outcome.assertions[4], (Assertion{"legacy true", true, false, ""}));
  // An entry of `tests` has no error of its own, so a false one gets this fixed text built from
  // its value.
  EXPECT_EQ(outcome.assertions[5], (Assertion{"legacy false", false, false, "expected false to be truthy"}));
}

TEST(Script, ConsoleLinesAreKeptWithTheirLevel) {
  // Covers the ways arguments become text: several joined by blanks, an object printed with its
  // nested array, %s and %d filled in from the arguments that follow, and an Error given as its
  // name and message.
  ScriptOutcome outcome = run_script(shared_engine(), test_run(R"(
    console.log('plain', 1, {a: [1, 2]});
    console.info('%s has %d items', 'list', 3);
    console.warn(pm.info.requestName, pm.info.eventName, pm.info.iteration);
    console.error(new Error('bad'));
    setTimeout(() => console.log('later'), 1);
  )"));
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  // ElementsAre fixes both number and order. The line "later" comes from a timer set by the
  // script's last statement, so it is kept only if the run waits for pending timers.
  EXPECT_THAT(outcome.console,
              ElementsAre(ConsoleLine{"log", "plain 1 { a: [ 1, 2 ] }"},
                          ConsoleLine{"info", "list has 3 items"}, ConsoleLine{"warn", "List items test 0"},
                          ConsoleLine{"error", "Error: bad"}, ConsoleLine{"log", "later"}));
}

TEST(Script, ScopesResolveInPostmansOrderAndChangesComeBack) {
  // The name 'shared' is in all five scopes, so reading 'local' shows that the local scope wins.
  // The other names are in one scope each and show that the lookup reaches every scope. Asking one
  // scope directly passes over the rest: pm.environment gives 'env' for 'shared'.
  ScriptRun run = test_run(R"(
    pm.test('precedence', () => {
      pm.expect(pm.variables.get('shared')).to.equal('local');
      pm.expect(pm.variables.get('fromData')).to.equal('data');
      pm.expect(pm.variables.get('fromEnv')).to.equal('env');
      pm.expect(pm.variables.get('fromCollection')).to.equal('collection');
      pm.expect(pm.variables.get('fromGlobals')).to.equal('globals');
      pm.expect(pm.variables.has('nothing')).to.be.false;
      pm.expect(pm.environment.get('shared')).to.equal('env');
      pm.expect(pm.iterationData.get('fromData')).to.equal('data');
      pm.expect(pm.variables.replaceIn('{{fromEnv}}/{{shared}}')).to.equal('env/local');
    });
    pm.environment.set('token', pm.response.json().token);
    pm.collectionVariables.set('count', 3);
    pm.globals.unset('fromGlobals');
    pm.variables.set('mine', {a: 1});
    postman.setEnvironmentVariable('legacy', 'yes');
    postman.setGlobalVariable('g2', 'two');
  )");
  run.scopes = {.globals = {{"fromGlobals", "globals"}, {"shared", "globals"}},
                .collection = {{"fromCollection", "collection"}, {"shared", "collection"}},
                .environment = {{"fromEnv", "env"}, {"shared", "env"}},
                .iteration_data = {{"fromData", "data"}, {"shared", "data"}},
                .local = {{"shared", "local"}}};
  ScriptOutcome outcome = run_script(shared_engine(), run);
  EXPECT_TRUE(outcome.errors.empty());
  // Precedence is checked inside the script, so a wrong lookup shows here with its message, while
  // the changes are checked on the returned scopes below.
  EXPECT_THAT(names_failing(outcome), ElementsAre());
  EXPECT_EQ(outcome.scopes.environment,
            (Variables{{"fromEnv", "env"}, {"shared", "env"}, {"token", "t-1"}, {"legacy", "yes"}}));
  // Values come back as text: the number 3 set by the script is "3" here.
  EXPECT_EQ(outcome.scopes.collection,
            (Variables{{"fromCollection", "collection"}, {"shared", "collection"}, {"count", "3"}}));
  // The unset name is gone altogether and not left behind with an empty value.
  EXPECT_EQ(outcome.scopes.globals, (Variables{{"shared", "globals"}, {"g2", "two"}}));
  // An object is stored as its JSON text, so {a: 1} returns as {"a":1}. The write goes to the
  // local scope and leaves the others as they were.
  EXPECT_EQ(outcome.scopes.local, (Variables{{"shared", "local"}, {"mine", R"({"a":1})"}}));
  EXPECT_FALSE(outcome.request.has_value());  // tests do not change the request
}

TEST(Script, ReplaceInUsesTheCallersSubstitution) {
  // The placeholder {{$guid}} is no variable in any scope, so only the substitution set below can
  // turn it into G.
  ScriptRun run = test_run(
      "pm.test('x', () => pm.expect(pm.variables.replaceIn('a {{v}} {{$guid}}')).to.equal('a V G'));");
  run.scopes.environment = {{"v", "V"}};
  run.substitute = [](std::string_view text,
                      const Variables& resolved) -> std::expected<std::string, std::string> {
    // The callback gets the variables of the scopes merged into one set, here just the one from
    // the environment.
    EXPECT_EQ(resolved, (Variables{{"v", "V"}}));
    std::string out(text);
    // The counts are the lengths of the placeholders, 5 for {{v}} and 9 for {{$guid}}. Were one
    // missing, find would return npos and replace would throw std::out_of_range, so this callback
    // suits only the text above.
    out.replace(out.find("{{v}}"), 5, "V");
    out.replace(out.find("{{$guid}}"), 9, "G");
    return out;
  };
  EXPECT_THAT(names_failing(run_script(shared_engine(), run)), ElementsAre());
}

TEST(Script, PreRequestScriptChangesTheRequest) {
  ScriptRun run;
  run.event = "prerequest";
  // No variable named base is defined, so the scripts see the placeholder itself and have to work
  // on a URL that has no real host yet.
  run.request = {.method = "GET",
                 .url = "{{base}}/items?page=1",
                 .headers = {{"Accept", "*/*"}, {"X-Old", "1"}},
                 .body = {}};
  // Two sources run in turn on the same request: the collection's adds X-Trace, and the request's
  // must leave it in place. The second script reads the path through getPath() for the new body,
  // so its URL parser has to cope with {{base}} as the host.
  run.sources = {{"collection", "pm.request.headers.add({key: 'X-Trace', value: 'c'});"}, {"request", R"(
                    pm.request.url.query.upsert({key: 'page', value: '2'});
                    pm.request.url.addQueryParams('q=x');
                    pm.request.headers.remove('x-old');
                    pm.request.headers.upsert({key: 'accept', value: 'application/json'});
                    pm.request.method = 'POST';
                    pm.request.body.update({mode: 'raw', raw: JSON.stringify({a: pm.request.url.getPath()})});
                    console.log(pm.request.url.getHost(), pm.request.url.toString());
                  )"}};
  ScriptOutcome outcome = run_script(shared_engine(), run);
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  // Unlike a "test" run, a "prerequest" run hands the request back; the lines below dereference
  // it.
  ASSERT_TRUE(outcome.request.has_value());
  EXPECT_EQ(outcome.request->method, "POST");
  // The upsert turns page=1 into page=2 where it stands, then q=x is appended.
  EXPECT_EQ(outcome.request->url, "{{base}}/items?page=2&q=x");
  // Names match without regard to case: 'x-old' removes X-Old, and 'accept' replaces Accept,
  // taking the new spelling along with the new value.
  EXPECT_EQ(outcome.request->headers, (Variables{{"accept", "application/json"}, {"X-Trace", "c"}}));
  // The raw text holds "/items", the path without host and query.
  EXPECT_EQ(outcome.request->body, (ScriptBody{"raw", R"({"a":"/items"})", {}}));
  EXPECT_THAT(outcome.console, ElementsAre(ConsoleLine{"log", "{{base}} {{base}}/items?page=2&q=x"}));
}

TEST(Script, UrlPartsAsTheSdkGivesThem) {
  // Parts come as strings, so the port is '1' and not a number. The path has its leading slash but
  // no query; getPathWithQuery() adds it. The header is set as Accept and found as 'accept'.
  ScriptRun run = test_run(R"(
    const url = pm.request.url;
    pm.test('parts', () => {
      pm.expect(url.getHost()).to.equal('127.0.0.1');
      pm.expect(url.port).to.equal('1');
      pm.expect(url.getPath()).to.equal('/items');
      pm.expect(url.query.get('page')).to.equal('2');
      pm.expect(url.getPathWithQuery()).to.equal('/items?page=2');
      pm.expect(url.toString()).to.equal('http://127.0.0.1:1/items?page=2');
      pm.expect(pm.request.method).to.equal('GET');
      pm.expect(pm.request.headers.get('accept')).to.equal('*/*');
    });
  )");
  EXPECT_THAT(names_failing(run_script(shared_engine(), run)), ElementsAre());
}

TEST(Script, SendRequestInBothFormsGoesThroughTheCaller) {
  // One request uses a callback, one is awaited as a promise and one is refused. Two of the three
  // tests are declared inside callbacks, so they exist only if the run goes on until the answers
  // have been delivered.
  ScriptRun run = test_run(R"(
    pm.sendRequest('http://127.0.0.1:1/first', (error, response) => {
      pm.test('callback', () => {
        pm.expect(error).to.equal(null);
        pm.expect(response.code).to.equal(201);
        pm.expect(response.json()).to.deep.equal({n: 1});
      });
      pm.environment.set('after', 'callback');
    });
    pm.test('promise', async () => {
      const response = await pm.sendRequest({url: 'http://127.0.0.1:1/second', method: 'POST',
        header: {'Content-Type': 'application/json'}, body: {mode: 'raw', raw: '{"b":2}'}});
      pm.expect(response.text()).to.equal('{"n":2}');
    });
    pm.sendRequest('http://127.0.0.1:1/refused', (error) => {
      pm.test('error', () => pm.expect(error.message).to.equal('refused'));
    });
  )");
  // The callback below holds a reference to this list, so it must live until the run is over.
  std::vector<ScriptRequest> sent;
  run.send_request = [&](const ScriptRequest& request) -> std::expected<ScriptResponse, std::string> {
    // Recorded before the refusal is decided, so the refused request counts among the three as
    // well.
    sent.push_back(request);
    // The text of the unexpected value reaches the script as error.message.
    if (request.url.ends_with("refused")) return std::unexpected(std::string("refused"));
    // The body carries the number of requests sent so far, {"n":1} for the first and {"n":2} for
    // the second, so the script's checks also tie each answer to its request.
    return ScriptResponse{.code = 201,
                          .status = "Created",
                          .headers = {},
                          .body = "{\"n\":" + std::to_string(sent.size()) + "}",
                          .response_time_ms = 1,
                          .size = 7};
  };
  ScriptOutcome outcome = run_script(shared_engine(), run);
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  EXPECT_THAT(names_failing(outcome), ElementsAre());
  // Checked apart from the failures, because a callback that never ran would leave no failing
  // assertion.
  ASSERT_EQ(outcome.assertions.size(), 3u);
  ASSERT_EQ(sent.size(), 3u);
  // A plain URL string means GET; the object form below names its method.
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].headers, (Variables{{"Content-Type", "application/json"}}));
  EXPECT_EQ(sent[1].body, (ScriptBody{"raw", R"({"b":2})", {}}));
  // Set inside the callback, after the script's own statements had ended, and still part of the
  // returned scopes.
  EXPECT_EQ(outcome.scopes.environment, (Variables{{"after", "callback"}}));
}

struct NextRequestCase {
  const char* code;
  // Tells three outcomes apart. The outer optional is empty when the script chose nothing; it
  // holds an empty inner one after setNextRequest(null), and a name after setNextRequest('Login').
  std::optional<std::optional<std::string>> next;
  bool skip;
};

void PrintTo(const NextRequestCase& c, std::ostream* out) {
  *out << '"' << c.code << '"';
}

class NextRequest : public ::testing::TestWithParam<NextRequestCase> {};

TEST_P(NextRequest, ChoiceComesBack) {
  ScriptRun run = test_run(GetParam().code);
  run.event = "prerequest";
  // A pre-request script runs before there is a response, so the one test_run filled in is taken
  // out.
  run.response.reset();
  ScriptOutcome outcome = run_script(shared_engine(), run);
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(outcome.next_request, GetParam().next);
  EXPECT_EQ(outcome.skip_request, GetParam().skip);
}

// The type in the third case matters: an empty std::optional<std::string> fills the outer
// optional, whereas std::nullopt would leave it empty and mean that no choice was made.
INSTANTIATE_TEST_SUITE_P(
    Script, NextRequest,
    ::testing::Values(NextRequestCase{"", std::nullopt, false},
                      NextRequestCase{"pm.execution.setNextRequest('Login');",
                                      std::optional<std::string>("Login"), false},
                      NextRequestCase{"postman.setNextRequest(null);", std::optional<std::string>(), false},
                      NextRequestCase{"pm.execution.skipRequest();", std::nullopt, true}));

TEST(Script, LegacyGlobalsDescribeTheResponse) {
  // Each entry of `tests` checks one of the old globals or helpers. Scope values are strings ('1',
  // '2', '3'), while the response code, time and iteration are numbers, as the strict comparisons
  // demand. The cookie's value is s1, without the Path attribute that follows it in the header.
  ScriptRun run = test_run(R"(
    tests['body'] = JSON.parse(responseBody).token === 't-1';
    tests['code'] = responseCode.code === 200 && responseCode.name === 'OK';
    tests['headers'] = responseHeaders['x-token'] === 'abc' && postman.getResponseHeader('X-Token') === 'abc';
    tests['time'] = responseTime === 12.5;
    tests['environment'] = environment.e === '1' && globals.g === '2' && data.d === '3';
    tests['iteration'] = iteration === 0;
    tests['request'] = request.method === 'GET' && request.url.endsWith('page=2') && request.headers.Accept === '*/*';
    tests['cookie'] = postman.getResponseCookie('session').value === 's1' && pm.cookies.get('session') === 's1';
    tests['base64'] = atob(btoa('velmora')) === 'velmora' && btoa('a') === 'YQ==';
    tests['xml'] = xml2Json('<a><b>1</b></a>').a.b === '1';
  )");
  run.scopes.environment = {{"e", "1"}};
  run.scopes.globals = {{"g", "2"}};
  run.scopes.iteration_data = {{"d", "3"}};
  ScriptOutcome outcome = run_script(shared_engine(), run);
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  // The ten entries are counted, since an entry that was never set would not appear among the
  // failures.
  EXPECT_EQ(outcome.assertions.size(), 10u);
  EXPECT_THAT(names_failing(outcome), ElementsAre());
}

TEST(Script, ModulesLoadAndWork) {
  // The modules at the top are loaded outside any test, so one that fails to load ends in
  // `errors`. The last require runs inside a test, so its failure becomes that test's assertion.
  // The pattern for uuid.v4() fixes the version digit 4 and a variant digit of 8, 9, a or b.
  ScriptRun run = test_run(R"(
    const _ = require('lodash');
    const moment = require('moment');
    const uuid = require('uuid');
    const Ajv = require('ajv');
    const cheerio = require('cheerio');
    const chai = require('chai');
    pm.test('lodash', () => pm.expect(_.sum([1, 2, 3])).to.equal(6));
    pm.test('moment', () => pm.expect(moment.utc('2024-01-02').format('YYYY/MM/DD')).to.equal('2024/01/02'));
    pm.test('uuid', () => pm.expect(uuid.v4()).to.match(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/));
    pm.test('ajv', () => {
      const validate = new Ajv().compile({type: 'object', required: ['token']});
      pm.expect(validate(pm.response.json())).to.be.true;
      pm.response.to.have.jsonSchema({type: 'object', properties: {token: {type: 'string'}}});
    });
    pm.test('xml2js', () => {
      require('xml2js').parseString('<r a="1">t</r>', (error, result) => pm.expect(result.r._).to.equal('t'));
    });
    pm.test('cheerio', () => pm.expect(cheerio.load('<p class="x">hi</p>')('.x').text()).to.equal('hi'));
    pm.test('chai', () => chai.assert.equal(1, 1));
    pm.test('unknown', () => require('fs'));
  )");
  ScriptOutcome outcome = run_script(shared_engine(), run);
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  // names_failing puts the test's name, "unknown", in front of the thrown error's own text.
  EXPECT_THAT(names_failing(outcome), ElementsAre("unknown: Error: Cannot find module 'fs'"));
}

struct FailureCase {
  // Also used as the GoogleTest parameter name, so it must be unique and made of letters, digits
  // and underscores.
  const char* name;
  const char* code;
  // Only a part of the message need match, but it starts with the source's name, which ties the
  // error to the first script.
  const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class Failures : public ::testing::TestWithParam<FailureCase> {};

// Each script fails on its own; the next one runs, and so does the next run of the same engine.
TEST_P(Failures, FailTheScriptAndTheEngineGoesOn) {
  // Small limits let the endless cases end soon. The expected messages quote them as 300 ms and 64
  // MB (64 << 20 is 67108864 bytes), so change both together.
  Engine engine(
      EngineLimits{.timeout = std::chrono::milliseconds(300), .memory_bytes = std::size_t{64} << 20});
  ScriptRun run = test_run("");
  // The failing code goes first, under the name "collection", so that the script after it can show
  // whether the run went on.
  run.sources = {{"collection", GetParam().code}, {"request", "pm.test('after', () => {});"}};
  ScriptOutcome outcome = run_script(engine, run);
  EXPECT_THAT(outcome.errors, ElementsAre(HasSubstr(GetParam().error)));
  EXPECT_THAT(outcome.assertions, ElementsAre(Assertion{"after", true, false, ""}));
  // Uses the same engine again: a script stopped by time or memory must not spoil the next run.
  ScriptOutcome again = run_script(engine, test_run("pm.test('again', () => pm.expect(1).to.equal(1));"));
  EXPECT_TRUE(again.errors.empty());
  EXPECT_THAT(again.assertions, ElementsAre(Assertion{"again", true, false, ""}));
}

// Time runs out both for a script that keeps computing and for one that merely waits on an
// interval. A rejected await outside any test counts as an error of the script, reported like a
// throw.
INSTANTIATE_TEST_SUITE_P(
    Script, Failures,
    ::testing::Values(
        FailureCase{"Throws", "throw new TypeError('no token');", "collection: TypeError: no token"},
        FailureCase{"SyntaxError", "pm.test('x', () => {", "collection: SyntaxError"},
        FailureCase{"LoopsForEver", "while (true) {}", "collection: script timed out after 300 ms"},
        FailureCase{"WaitsForEver", "setInterval(() => {}, 50);",
                    "collection: script timed out after 300 ms"},
        FailureCase{"AllocatesWithoutEnd",
                    "const kept = []; while (true) kept.push(new Array(100000).fill(kept.length));",
                    "collection: script used more than the memory limit of 64 MB"},
        FailureCase{"RejectsAtTopLevel", "await Promise.reject(new Error('later'));",
                    "collection: Error: later"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Script, MissingLibraryIsAnErrorOfTheScripts) {
  // Building an engine whose library cannot be loaded does not fail; the error comes with the
  // first run, as an error of its script.
  Engine engine(EngineLimits{}, "libvelmora-no-such-library.so.0");
  ScriptRun run = test_run("pm.test('x', () => {});");
  run.scopes.environment = {{"kept", "1"}};
  ScriptOutcome outcome = run_script(engine, run);
  EXPECT_THAT(
      outcome.errors,
      ElementsAre(HasSubstr("request: script engine not available: libvelmora-no-such-library.so.0")));
  EXPECT_TRUE(outcome.assertions.empty());
  // The variables passed in come back untouched, so a caller that takes over the returned scopes
  // loses nothing.
  EXPECT_EQ(outcome.scopes.environment, run.scopes.environment);
}

}  // namespace
}  // namespace velmora::script
