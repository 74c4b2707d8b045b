// `velmora-studio run` of a collection with scripts, as a user runs it: the assertion lines under each
// request, the JSON report's members, and the exit status the assertions decide.
#include "main/program_test.h"
#include "support/line_patterns.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::cli {
namespace {

const std::string scripts_fixtures = std::string(VELMORA_FIXTURES_DIR) + "/scripts/";

LoopbackServer answering_200() {
  return LoopbackServer([](const SeenRequest&) {
    return reply(200, "{}", {{"Content-Type", "application/json"}});
  });
}

std::vector<std::string> run_of(const std::string& fixture, const LoopbackServer& server,
                                std::vector<std::string> extra = {}) {
  std::vector<std::string> args{VELMORA_BINARY, "run", scripts_fixtures + fixture, "--var",
                                "base=http://127.0.0.1:" + std::to_string(server.port())};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(RunScriptsCommand, AssertionsAndConsoleUnderEachRequest) {
  auto server = answering_200();
  auto run = run_program(run_of("report.postman_collection.json", server), "", plain_terminal);
  EXPECT_EQ(run.exit_code, 1);
  const std::string ms = R"(\d+\.\d\d ms)";
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::vector<std::string> lines{
      R"(▶ Running collection: Report \(3 requests, 1 iteration\))",
      "  ✔ PASS Good \\[GET\\] " + base + "/good -> 200 OK  " + ms + "  2 bytes",
      "      │ seen 200",
      "      ✓ status is 200",
      "  ✘ FAIL Bad \\[GET\\] " + base + "/bad -> 200 OK  " + ms + "  2 bytes",
      "      │ warn: careful",
      R"(      ✗ includes 4: expected \[ 1, 2, 3 \] to include 4)",
      R"(      - later \(skipped\))",
      "      ✗ script error in the request test script: ReferenceError: Can't find variable: undefinedThing",
      "  ✔ PASS Plain \\[GET\\] " + base + "/plain -> 200 OK  " + ms + "  2 bytes",
      "-{60}",
      "Requests : 3   Passed : 2   Failed : 1",
      "Tests    : 3   Passed : 2   Failed : 1",
      "Latency  : total " + ms + ", average " + ms,
      R"(Slowest  : .* \()" + ms + R"(\))",
  };
  velmora::testing::expect_lines_match(run.out, lines);
  EXPECT_EQ(run.err, "");
}

TEST(RunScriptsCommand, JsonReportListsAssertionsAndScriptErrors) {
  auto server = answering_200();
  auto run =
      run_program(run_of("report.postman_collection.json", server, {"-r", "json"}), "", plain_terminal);
  EXPECT_EQ(run.exit_code, 1);
  auto report = nlohmann::ordered_json::parse(run.out);
  const auto& bad = report["requests"][1];
  std::vector<std::string> members;
  for (const auto& [key, value] : bad.items()) members.push_back(key);
  EXPECT_EQ(members,
            (std::vector<std::string>{"iteration", "folder", "name", "method", "url", "status", "status_text",
                                      "latency_ms", "size_bytes", "passed", "error", "skipped",
                                      "scripts_not_run", "assertions", "script_errors", "console"}));
  EXPECT_EQ(bad["assertions"], nlohmann::ordered_json::parse(R"([
      {"name": "includes 4", "passed": false, "error": "expected [ 1, 2, 3 ] to include 4"},
      {"name": "later", "passed": true, "error": null, "skipped": true}])"));
  EXPECT_EQ(bad["script_errors"],
            nlohmann::ordered_json::parse(
                R"(["request test script: ReferenceError: Can't find variable: undefinedThing"])"));
  EXPECT_EQ(bad["console"], nlohmann::ordered_json::parse(R"([{"level": "warn", "text": "careful"}])"));
  EXPECT_EQ(report["requests"][2]["assertions"], nlohmann::ordered_json::array());
  EXPECT_EQ(report["summary"]["assertions"], 3);
  EXPECT_EQ(report["summary"]["assertions_failed"], 1);
}

TEST(RunScriptsCommand, ExportedEnvironmentHoldsWhatScriptsSet) {
  auto server = LoopbackServer([](const SeenRequest& seen) {
    return reply(200, seen.target == "/login" ? R"({"token":"t-1"})" : R"({"path":"/"})",
                 {{"Content-Type", "application/json"}});
  });
  std::string exported =
      (std::filesystem::temp_directory_path() / ("velmora-export-" + std::to_string(getpid()) + ".json"))
          .string();
  auto run = run_program(run_of("chain.postman_collection.json", server,
                                {"-n", "1", "--env-var", "user=ann", "--export-environment", exported}),
                         "", plain_terminal);
  auto environment = nlohmann::ordered_json::parse(std::ifstream(exported));
  std::filesystem::remove(exported);
  bool has_token = false;
  for (const auto& value : environment["values"])
    has_token |= value["key"] == "token" && value["value"] == "t-1";
  EXPECT_TRUE(has_token) << environment.dump() << run.out;
}

// Newman's exit statuses: 0 when every assertion and request passed, 1 otherwise.
TEST(RunScriptsCommand, ExitStatusFollowsTheAssertions) {
  struct Case {
    const char* fixture;
    std::vector<std::string> extra;
    int status;
  };
  const Case cases[] = {
      {"report.postman_collection.json", {}, 1},
      {"report.postman_collection.json", {"--folder", "nothing"}, 2},
      {"flow.postman_collection.json", {}, 0},
  };
  auto server = answering_200();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto run = run_program(run_of(c.fixture, server, c.extra), "", plain_terminal);
    EXPECT_EQ(run.exit_code, c.status) << run.out << run.err;
  }
}

}  // namespace
}  // namespace velmora::cli
