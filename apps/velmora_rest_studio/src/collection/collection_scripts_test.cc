// Runs of collections with scripts against a loopback server that records what it receives: what the
// scripts change of the requests and the variables, how they steer the run, and how they fail.
#include "collection/collection_run.h"
#include "executor/executor.h"
#include "runtime/runtime.h"
#include "support/loopback_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmora::collection {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velmora::testing::LoopbackServer;
using velmora::testing::reply;
using velmora::testing::SeenRequest;

// The text is read in binary mode so the bytes reach the parser unchanged on every platform. The
// result is unwrapped with value() and no check of its own, so a fixture has to exist and parse
// before a test can use it.
RunnableCollection fixture(std::string_view name) {
  std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/scripts/" + std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return read_runnable_collection(text.str()).value();
}

// /login answers a token counted from 1; /missing a 404; every other path its own path as JSON.
LoopbackServer script_server() {
  // The handler outlives this function, so the counter is held through a shared pointer that the
  // lambda keeps. Each call makes a new counter, so the first login of every test answers t-1.
  auto logins = std::make_shared<int>(0);
  return LoopbackServer([logins](const SeenRequest& seen) {
    if (seen.target == "/login") return reply(200, "{\"token\":\"t-" + std::to_string(++*logins) + "\"}");
    if (seen.target == "/missing") return reply(404, "{}");
    // Cuts the query off: "/profile?calls=2" answers "/profile". Without a '?' find gives npos and
    // substr keeps the whole target.
    std::string path = seen.target.substr(0, seen.target.find('?'));
    return reply(200, "{\"path\":\"" + path + "\"}", {{"Content-Type", "application/json"}});
  });
}

// Points the collection's base variable at the server's own port and gives scripts 500 ms and 64
// MB (64 << 20 = 67108864 bytes). The messages expected in
// AssertionsDecideAndFailingScriptsFailOnlyTheirRequest quote both limits, so change them
// together.
RunSettings scripted(const LoopbackServer& server) {
  RunSettings settings;
  settings.overrides = {{"base", "http://127.0.0.1:" + std::to_string(server.port())}};
  settings.scripts =
      script::EngineLimits{.timeout = std::chrono::milliseconds(500), .memory_bytes = std::size_t{64} << 20};
  return settings;
}

// The client is static, so it is built by the first run and shared by the later ones. A failed run
// is recorded with EXPECT, because ASSERT cannot be used in a function that returns a value; the
// empty report that follows then trips the size checks in the tests.
RunReport run(const RunnableCollection& collection, const RunSettings& settings) {
  static executor::HttpClient client = executor::build_http_client();
  auto report = runtime::block_on(run_collection(client, collection, settings));
  EXPECT_TRUE(report.has_value()) << report.error();
  return report.value_or(RunReport{});
}

// Gives each recorded request as "METHOD target" in the order the server holds them, query
// included.
std::vector<std::string> targets(const LoopbackServer& server) {
  std::vector<std::string> out;
  for (const SeenRequest& seen : server.requests()) out.push_back(seen.method + " " + seen.target);
  return out;
}

// Failed assertions come first as "name: error", then the script errors as they stand. Tests
// compare the whole list, so this order matters; an empty list means that nothing failed.
std::vector<std::string> failures(const RequestOutcome& outcome) {
  std::vector<std::string> out;
  for (const script::Assertion& a : outcome.assertions)
    if (!a.passed) out.push_back(a.name + ": " + a.error);
  for (const std::string& error : outcome.script_errors) out.push_back(error);
  return out;
}

TEST(CollectionScripts, TokenAndScopesCarryFromRequestToRequestAndAcrossIterations) {
  auto server = script_server();
  RunSettings settings = scripted(server);
  // The two rows drive two iterations, though settings.iterations is not set: 2 rows times 3
  // requests makes the 6 outcomes checked below.
  settings.iteration_data = {{{"user", "ann"}, {"index", "0"}, {"shared", "data"}},
                             {{"user", "bob"}, {"index", "1"}, {"shared", "data"}}};
  RunReport report = run(fixture("chain.postman_collection.json"), settings);
  ASSERT_EQ(report.requests.size(), 6u);
  for (const RequestOutcome& outcome : report.requests) {
    EXPECT_TRUE(outcome.passed) << outcome.name;
    EXPECT_THAT(failures(outcome), ElementsAre()) << outcome.name;
    EXPECT_TRUE(outcome.scripts_not_run.empty());
  }
  // The profile's test and its folder's, in that order: the request's own last.
  EXPECT_THAT(report.requests[1].assertions,
              ElementsAre(::testing::Field(&script::Assertion::name, "folder test"),
                          ::testing::Field(&script::Assertion::name, "sees the scopes")));
  // The count reads 2 in the first iteration and 5 in the second, so it is carried over and not
  // reset. The user in the last target does change, following the data row.
  EXPECT_THAT(targets(server),
              ElementsAre("POST /login", "GET /profile?calls=2", "PUT /rewritten/here?u=ann", "POST /login",
                          "GET /profile?calls=5", "PUT /rewritten/here?u=bob"));
  // Indexes 0 to 2 belong to the first iteration and 3 to 5 to the second. The second login
  // answers t-2, which is why request 4 must carry a different token from request 1.
  auto seen = server.requests();
  EXPECT_EQ(seen[0].body, R"({"user":"ann"})");
  EXPECT_EQ(seen[1].value("authorization"), "Bearer t-1");
  EXPECT_EQ(seen[4].value("authorization"), "Bearer t-2");
  EXPECT_FALSE(seen[2].has("x-drop"));
  EXPECT_EQ(seen[2].value("x-added"), "t-1");
  EXPECT_EQ(seen[2].body, R"({"calls":3})");
  EXPECT_EQ(seen[5].body, R"({"calls":6})");
  // What the run ends with, for --export-environment and --export-globals.
  EXPECT_THAT(report.environment, ::testing::Contains(KeyValue{"token", "t-2"}));
  // Both iterations share the globals, so the value from the last row, bob, is the one left at the
  // end.
  EXPECT_THAT(report.globals, ::testing::Contains(KeyValue{"lastUser", "bob"}));
  EXPECT_EQ(report.summary.assertions, 6u);
  EXPECT_EQ(report.summary.assertions_failed, 0u);
  EXPECT_TRUE(report.scripts_ran);
}

TEST(CollectionScripts, NextRequestJumpsLoopsSkipsAndStops) {
  auto server = script_server();
  RunSettings settings = scripted(server);
  // No data rows here, so the number of iterations is set directly.
  settings.iterations = 2;
  RunReport report = run(fixture("flow.postman_collection.json"), settings);
  // Each iteration: First, then Loop until its count is a multiple of 3, Not sent (skipped), Stop.
  EXPECT_THAT(targets(server),
              ElementsAre("GET /first", "GET /loop?n=0", "GET /loop?n=1", "GET /loop?n=2", "GET /stop",
                          "GET /first", "GET /loop?n=3", "GET /loop?n=4", "GET /loop?n=5", "GET /stop"));
  // Outcomes also include the request that was skipped: six names for each iteration, 12 in all,
  // against the 10 requests the server saw.
  std::vector<std::string> names;
  for (const RequestOutcome& outcome : report.requests) names.push_back(outcome.name);
  EXPECT_THAT(names, ElementsAre("First", "Loop", "Loop", "Loop", "Not sent", "Stop", "First", "Loop", "Loop",
                                 "Loop", "Not sent", "Stop"));
  // Index 4 is "Not sent", after First and three rounds of Loop. A skip counts as passed, yet it
  // leaves its reason in error and has no response.
  EXPECT_EQ(report.requests[4].error, "skipped by its pre-request script");
  EXPECT_TRUE(report.requests[4].passed);
  EXPECT_FALSE(report.requests[4].response.has_value());
}

TEST(CollectionScripts, AssertionsDecideAndFailingScriptsFailOnlyTheirRequest) {
  auto server = script_server();
  RunReport report = run(fixture("scripted.postman_collection.json"), scripted(server));
  ASSERT_EQ(report.requests.size(), 8u);
  // One row for each request of the fixture, in run order, since the loop below pairs rows and
  // outcomes by index.
  struct Expected {
    const char* name;
    bool passed;
    std::vector<std::string> failures;
  };
  std::vector<Expected> expected{
      {"Send", true, {}},
      {"Legacy", true, {}},
      {"Status 404 without a failed test", true, {}},
      {"Chai message", false, {"includes 4: expected [ 1, 2, 3 ] to include 4"}},
      {"Throws", false, {"request test script: TypeError: no such thing"}},
      {"Loops", false, {"request test script: script timed out after 500 ms"}},
      {"Allocates", false, {"request pre-request script: script used more than the memory limit of 64 MB"}},
      {"Still runs", true, {}},
  };
  // The last row, "Still runs", shows that the throw, the timeout and the memory limit before it
  // did not end the run.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.requests[i].name, expected[i].name);
    EXPECT_EQ(report.requests[i].passed, expected[i].passed) << expected[i].name;
    EXPECT_EQ(failures(report.requests[i]), expected[i].failures) << expected[i].name;
  }
  EXPECT_EQ(report.requests[1].assertions.size(), 4u);
  EXPECT_THAT(report.requests[1].console, ElementsAre(script::ConsoleLine{"info", "legacy 0"}));
  // pm.sendRequest goes through the runner's client, before the request itself.
  EXPECT_THAT(targets(server),
              ::testing::IsSupersetOf({"GET /side/callback", "POST /side/promise", "GET /main"}));
  // Kept in a local because the iterator found next points into it. The ASSERT has to come before
  // the iterator is used.
  auto seen = server.requests();
  auto side = std::ranges::find(seen, std::string("/side/promise"), &SeenRequest::target);
  ASSERT_NE(side, seen.end());
  EXPECT_EQ(side->value("x-side"), "yes");
  EXPECT_EQ(side->body, "side body");
  // Four requests fail but only one assertion does: "Chai message" fails a test, while "Throws",
  // "Loops" and "Allocates" end in script errors, which are not counted as assertions.
  EXPECT_EQ(report.summary.failed, 4u);
  EXPECT_EQ(report.summary.assertions_failed, 1u);
}

TEST(CollectionScripts, ExpectedStatusesStillDecideWhenGiven) {
  auto server = script_server();
  RunSettings settings = scripted(server);
  settings.status_check = read_status_check("2xx").value();
  // The test above leaves this flag alone and the same 404 request passes there. With the flag
  // set, the status must match 2xx as well.
  settings.status_check_given = true;
  settings.folders = {};
  RunReport report = run(fixture("scripted.postman_collection.json"), settings);
  ASSERT_GE(report.requests.size(), 3u);
  EXPECT_FALSE(report.requests[2].passed);  // its test passes, the 404 does not
}

TEST(CollectionScripts, WithoutScriptSettingsScriptsAreListedAsNotRun) {
  auto server = script_server();
  RunSettings settings = scripted(server);
  // Same fixture as the first test, with the script settings emptied. With no data rows there is
  // one iteration, hence 3 outcomes, and each script phase is listed by name with no assertions
  // made.
  settings.scripts.reset();
  RunReport report = run(fixture("chain.postman_collection.json"), settings);
  ASSERT_EQ(report.requests.size(), 3u);
  EXPECT_FALSE(report.scripts_ran);
  EXPECT_THAT(report.requests[0].scripts_not_run, ElementsAre("prerequest", "test"));
  EXPECT_TRUE(report.requests[0].assertions.empty());
}

}  // namespace
}  // namespace velmora::collection
