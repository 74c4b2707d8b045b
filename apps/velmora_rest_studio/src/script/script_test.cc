// The sandbox in process: what scripts see, what they assert and change, and how they fail.
#include "script/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::script {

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

Engine& shared_engine() {
  static Engine engine;
  return engine;
}

std::vector<std::string> names_failing(const ScriptOutcome& outcome) {
  std::vector<std::string> out;
  for (const Assertion& assertion : outcome.assertions)
    if (!assertion.passed) out.push_back(assertion.name + ": " + assertion.error);
  return out;
}

struct AssertionCase {
  const char* code;
  bool passed;
  const char* error;  // when it fails
};

void PrintTo(const AssertionCase& c, std::ostream* out) {
  *out << c.code;
}

class Assertions : public ::testing::TestWithParam<AssertionCase> {};

TEST_P(Assertions, PassOrFailWithChaisMessage) {
  const AssertionCase& c = GetParam();
  ScriptOutcome outcome =
      run_script(shared_engine(), test_run(std::string("pm.test('case', () => { ") + c.code + " });"));
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  ASSERT_EQ(outcome.assertions.size(), 1u);
  EXPECT_EQ(outcome.assertions[0].passed, c.passed) << outcome.assertions[0].error;
  EXPECT_EQ(outcome.assertions[0].error, c.error);
}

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
  EXPECT_EQ(outcome.assertions[0], (Assertion{"first", true, false, ""}));
  EXPECT_EQ(outcome.assertions[1], (Assertion{"skipped", true, true, ""}));
  EXPECT_EQ(outcome.assertions[2], (Assertion{"async", false, false, "expected 3 to equal 4"}));
  EXPECT_EQ(outcome.assertions[3], (Assertion{"done", true, false, ""}));
  EXPECT_EQ(outcome.assertions[4], (Assertion{"legacy true", true, false, ""}));
  EXPECT_EQ(outcome.assertions[5], (Assertion{"legacy false", false, false, "expected false to be truthy"}));
}

TEST(Script, ConsoleLinesAreKeptWithTheirLevel) {
  ScriptOutcome outcome = run_script(shared_engine(), test_run(R"(
    console.log('plain', 1, {a: [1, 2]});
    console.info('%s has %d items', 'list', 3);
    console.warn(pm.info.requestName, pm.info.eventName, pm.info.iteration);
    console.error(new Error('bad'));
    setTimeout(() => console.log('later'), 1);
  )"));
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
  EXPECT_THAT(outcome.console,
              ElementsAre(ConsoleLine{"log", "plain 1 { a: [ 1, 2 ] }"},
                          ConsoleLine{"info", "list has 3 items"}, ConsoleLine{"warn", "List items test 0"},
                          ConsoleLine{"error", "Error: bad"}, ConsoleLine{"log", "later"}));
}

}  // namespace
}  // namespace velmora::script
