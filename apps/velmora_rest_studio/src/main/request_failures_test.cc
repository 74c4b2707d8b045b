// The exit status of `request` for every way a request can end: no response at all is status 1 with or
// without -f (and with --json), an answer is 0 unless -f sees 400 or more. Run through the program against
// servers on loopback.
#include "main/program_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velmora::cli {
namespace {

Reply answer_to(const SeenRequest& r) {
  if (r.target == "/hang") return Reply{.bytes = {}, .hang = true};
  if (r.target == "/stall")  // the head and part of the body, then nothing
    return Reply{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", .stall = true};
  if (r.target == "/cut") return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", true};
  if (r.target == "/loop") return reply(302, "", {{"Location", "/loop"}});
  if (r.target == "/404") return reply(404, "missing");
  if (r.target == "/500") return reply(500, "boom");
  return reply(200, "ok");
}

TEST(RequestFailures, ExitStatusOfEveryKind) {
  LoopbackServer server(answer_to);
  LoopbackServer untrusted(answer_to, testing::Wire::tls_untrusted);
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/";
  // A label longer than 63 characters: the resolver refuses the name without asking any server.
  const std::string unresolvable = "http://" + std::string(70, 'a') + ".test/";
  struct Case {
    std::string kind;
    std::vector<std::string> args;  // the URL last
    int status;                     // without -f
    int status_with_fail;
    std::string cause;  // part of the standard error; empty for an answer
  };
  const Case cases[] = {
      {"refused port", {refused}, 1, 1, "Cause: Failed to connect to 127.0.0.1 port"},
      {"unresolvable name", {unresolvable}, 1, 1, "Cause: Could not resolve host: aaaa"},
      {"timeout before the head",
       {"--timeout", "0.3", server.url("/hang")},
       1,
       1,
       "Cause: Operation timed out after"},
      {"download cut by the timeout",
       {"--timeout", "0.3", server.url("/stall")},
       1,
       1,
       "Cause: Operation timed out after"},
      {"body cut by the server",
       {server.url("/cut")},
       1,
       1,
       "ERROR: Error reading body: error decoding response body"},
      {"redirect loop",
       {server.url("/loop")},
       1,
       1,
       "ERROR: HTTP Connection Error: error following redirect"},
      {"unparsable URL", {"http://"}, 1, 1, "ERROR: HTTP Connection Error: builder error\n"},
      {"scheme not sent",
       {"ftp://127.0.0.1/file"},
       1,
       1,
       "Cause: builder error for url (ftp://127.0.0.1/file)"},
      {"certificate refused", {untrusted.url("/")}, 1, 1, "Cause: SSL certificate problem"},
      {"200", {server.url("/")}, 0, 0, ""},
      {"404", {server.url("/404")}, 0, 1, ""},
      {"500", {server.url("/500")}, 0, 1, ""},
  };
  for (const auto& c : cases) {
    for (bool fail : {false, true}) {
      for (bool json : {false, true}) {
        std::vector<std::string> args{VELMORA_BINARY, "request"};
        if (fail) args.push_back("-f");
        if (json) args.push_back("--json");
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = run_program(args, "", {"NO_COLOR=1"});
        const std::string what = c.kind + (fail ? " -f" : "") + (json ? " --json" : "");
        EXPECT_EQ(run.exit_code, fail ? c.status_with_fail : c.status) << what << "\n" << run.err;
        if (c.cause.empty()) {
          EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << what << "\n" << run.err;
          continue;
        }
        if (json) {
          // The document holds the same two texts as the ERROR: and Cause: lines.
          auto document = nlohmann::ordered_json::parse(run.out, nullptr, false);
          ASSERT_TRUE(document.is_object()) << what << "\n" << run.out;
          EXPECT_TRUE(document.contains("error") && document.contains("cause")) << what << "\n" << run.out;
        } else {
          EXPECT_NE(run.err.find(c.cause), std::string::npos) << what << "\n" << run.err;
          EXPECT_NE(run.err.find("ERROR: "), std::string::npos) << what;
          EXPECT_NE(run.err.find("\nCause: "), std::string::npos) << what;
        }
      }
    }
  }
}

// A load run the engine would refuse is a usage error: status 2 and one ERROR: line, before the banner.
TEST(RequestFailures, RefusedLoadRunsAreUsageErrors) {
  LoopbackServer server(answer_to);
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"-c", "0", server.url("/")}, "ERROR: Concurrency must be at least 1 virtual user (got 0)\n"},
      {{"-c", "20001", "-n", "20001", server.url("/")},
       "ERROR: Concurrency 20001 exceeds the limit of 20000 virtual users per load test\n"},
      {{"-c", "2", "--shard", "2/3", server.url("/")},
       "ERROR: 2 virtual users cannot be split into 3 shards: each shard needs one\n"},
      {{"-n", "1", "ftp://127.0.0.1/file"},
       "ERROR: Cannot load test ftp://127.0.0.1/file: an absolute http:// or https:// URL with a host is "
       "needed\n"},
      {{"-n", "1", "http://user:secret@/"},
       "ERROR: Cannot load test http://user:***@/: an absolute http:// or https:// URL with a host is "
       "needed\n"},
      {{"-n", "1", "127.0.0.1/path"},
       "ERROR: Cannot load test 127.0.0.1/path: an absolute http:// or https:// URL with a host is "
       "needed\n"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--json"}, {"-f"}, {"-k"}}) {
      std::vector<std::string> args{VELMORA_BINARY, "load"};
      args.insert(args.end(), extra.begin(), extra.end());
      args.insert(args.end(), c.args.begin(), c.args.end());
      auto run = run_program(args, "", {"NO_COLOR=1"});
      EXPECT_EQ(run.exit_code, 2) << c.line;
      EXPECT_EQ(run.out, "") << c.line;
      EXPECT_EQ(run.err, c.line);
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace velmora::cli
