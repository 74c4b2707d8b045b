// Calls stopped before their end: by the end of input, which also ends the server, and by a cancel.
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace velmora::mcp {
namespace {

using testing::LoopbackServer;
using testing::reply;
using testing::run_program;

std::string call_line(int id, std::string_view tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
         std::string(tool) + R"(","arguments":)" + arguments + "}}\n";
}

struct StoppedCase {
  const char* what;
  const char* tool;
  std::string arguments;  // "URL" stands for the server's URL
};

// Each would run for half a minute or more if nothing stopped it.
const StoppedCase stopped_cases[] = {
    {"a load test bounded by its duration", "load_test", R"({"url":"URL","duration_s":30,"rate":20})"},
    {"a request the server is slow to answer", "http_request", R"({"url":"URL","timeout_s":60})"},
    {"a collection run", "run_collection",
     R"({"collection_json":{"item":[{"request":"URL"},{"request":"URL"},{"request":"URL"},{"request":"URL"}]},)"
     R"("iterations":25})"},
};

std::string with_url(std::string text, const std::string& url) {
  for (auto at = text.find("URL"); at != std::string::npos; at = text.find("URL", at + url.size()))
    text.replace(at, 3, url);
  return text;
}

TEST(McpStopping, EndOfInputStopsTheRunningCallUnanswered) {
  for (const auto& c : stopped_cases) {
    LoopbackServer server([&c](const auto&) {
      auto r = reply(200, "ok");
      r.delay = std::string_view(c.tool) == "http_request" ? std::chrono::seconds(30)
                                                           : std::chrono::milliseconds(300);
      return r;
    });
    // The input ends as soon as the call is written.
    auto run = run_program({VELMORA_BINARY, "mcp"},
                           call_line(1, c.tool, with_url(c.arguments, server.url("/stop"))));
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    std::size_t at_exit = server.requests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.requests().size(), at_exit) << c.what << ": nothing is sent after the server ended";
  }
}

TEST(McpStopping, CancelledCallsAreNotAnsweredAndServingGoesOn) {
  for (const auto& c : stopped_cases) {
    LoopbackServer server([](const auto&) {
      auto r = reply(200, "ok");
      r.delay = std::chrono::seconds(30);
      return r;
    });
    const std::string input =
        call_line(7, c.tool, with_url(c.arguments, server.url("/cancel"))) +
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"no longer needed"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"import_postman","arguments":{"collection_json":"[]"}}})"
        "\n";
    // Input stays open until the import is answered: only the end of input would stop that one.
    auto run = run_program({VELMORA_BINARY, "mcp"}, input, {}, 1);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_TRUE(run.out.starts_with(R"({"id":8,"jsonrpc":"2.0","result":)")) << c.what << "\n" << run.out;
    EXPECT_EQ(run.out.find(R"("id":7)"), std::string::npos) << c.what << "\n" << run.out;
  }
}

}  // namespace
}  // namespace velmora::mcp
