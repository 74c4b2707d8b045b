// load --threads: the I/O threads a run is driven by, given on the command line and shown in the JSON
// report's options.
#include "main/program_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::cli {
namespace {

TEST(LoadThreads, RunsWithTheThreadsGiven) {
  LoopbackServer server([](const SeenRequest&) { return reply(200, "ok"); });
  struct Case {
    std::vector<std::string> threads;
    nlohmann::json shown;
  };
  const Case cases[] = {
      {{}, nullptr},
      {{"-t", "1"}, 1},
      {{"--threads", "3"}, 3},
      {{"--threads=64"}, 64},  // more threads than users: one per user
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY, "load", "--json", "-c", "6", "-n", "30"};
    args.insert(args.end(), c.threads.begin(), c.threads.end());
    args.push_back(server.url("/"));
    auto run = run_program(args, "", {"NO_COLOR=1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto report = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(report["successful"], 30) << c.shown;
    EXPECT_EQ(report["options"]["threads"], c.shown);
    EXPECT_EQ(std::prev(report["options"].end()).key(), "threads");
  }
}

TEST(LoadThreads, CommandLineErrors) {
  struct Case {
    std::string value;
    std::string line;
  };
  const Case cases[] = {
      {"0", "error: invalid value '0' for '--threads <N>': threads must be at least 1"},
      {"two", "error: invalid value 'two' for '--threads <N>': invalid digit found in string"},
      {"-1", "error: invalid value '-1' for '--threads <N>': invalid digit found in string"},
  };
  for (const Case& c : cases) {
    auto run = run_program({VELMORA_BINARY, "load", "--threads", c.value, "http://127.0.0.1:1/"}, "",
                           {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 2) << c.value;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.line);
  }
}

}  // namespace
}  // namespace velmora::cli
