// load --threshold: the verdicts after the report and in the JSON report, exit 99 when one is missed and
// 2 for an expression the grammar refuses.
#include "main/program_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::cli {
namespace {

LoopbackServer ok_or_unavailable() {
  return LoopbackServer(
      [](const SeenRequest& seen) { return seen.target == "/down" ? reply(503, "down") : reply(200, "ok"); });
}

TEST(LoadThresholds, VerdictsAndExitStatus) {
  auto server = ok_or_unavailable();
  struct Case {
    std::string path;
    std::vector<std::string> thresholds;
    int exit_code;
    std::string verdicts;  // the end of standard output; empty: no thresholds section
  };
  const Case cases[] = {
      {"/", {}, 0, ""},
      {"/",
       {"error_count==0", "p99<60s"},
       0,
       "Thresholds     :\n  \u2713 error_count==0   observed 0\n  \u2713 p99<60s          observed "},
      {"/down",
       {"p99<60s", "status_5xx==0", "errors<=100%"},
       99,
       "Thresholds     :\n  \u2713 p99<60s         observed "},
      {"/down", {"status_5xx==0"}, 99, "Thresholds     :\n  \u2717 status_5xx==0   observed 8\n"},
      {"/down", {"errors<=100%"}, 0, "Thresholds     :\n  \u2713 errors<=100%   observed 100.00%\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY, "load", "-c", "2", "-n", "8"};
    for (const auto& t : c.thresholds) args.insert(args.end(), {"--threshold", t});
    args.push_back(server.url(c.path));
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    auto section = run.out.find("Thresholds");
    if (c.verdicts.empty()) {
      EXPECT_EQ(section, std::string::npos) << run.out;
      continue;
    }
    ASSERT_NE(section, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(section, c.verdicts.size()), c.verdicts);
    EXPECT_EQ(run.out.find("\x1b["), std::string::npos);
  }
}

TEST(LoadThresholds, JsonReportEndsWithThem) {
  auto server = ok_or_unavailable();
  auto run = run_program({VELMORA_BINARY, "load", "--json", "-c", "2", "-n", "6", "--threshold",
                          "error_count==0", "--threshold", "max<60s", server.url("/down")},
                         "", {"NO_COLOR=1"});
  EXPECT_EQ(run.exit_code, 99) << run.err;
  auto report = nlohmann::ordered_json::parse(run.out);
  EXPECT_EQ(std::prev(report.end()).key(), "thresholds");
  ASSERT_EQ(report["thresholds"].size(), 2u);
  EXPECT_EQ(report["thresholds"][0],
            (nlohmann::json{{"expression", "error_count==0"}, {"observed", 6.0}, {"passed", false}}));
  EXPECT_EQ(report["thresholds"][1]["expression"], "max<60s");
  EXPECT_EQ(report["thresholds"][1]["passed"], true);
  EXPECT_EQ(report["thresholds"][1]["observed"], report["max_latency_ms"]);

  auto plain = run_program({VELMORA_BINARY, "load", "--json", "-c", "2", "-n", "6", server.url("/")}, "",
                           {"NO_COLOR=1"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_FALSE(nlohmann::json::parse(plain.out).contains("thresholds"));
}

TEST(LoadThresholds, CommandLineErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"p95<200", "a latency limit needs a unit: us, ms or s (e.g. 200ms)"},
      {"errors<1", "an error rate is a percentage (e.g. 1%)"},
      {"p95=1s", "unknown comparison (expected <, <=, >, >= or ==)"},
  };
  for (const auto& [expression, reason] : cases) {
    auto run = run_program({VELMORA_BINARY, "load", "--threshold", "error_count==0", "--threshold",
                            expression, "http://127.0.0.1:1/"},
                           "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 2) << expression;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "error: invalid value '" + expression + "' for '--threshold <EXPR>': " + reason);
  }
}

}  // namespace
}  // namespace velmora::cli
