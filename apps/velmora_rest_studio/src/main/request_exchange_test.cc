// What `request` shows of the exchange and where the body goes: the head as received (-i), repeated
// fields in JSON, run through the program against servers on loopback.
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using nlohmann::ordered_json;
using testing::LoopbackServer;
using testing::reply;
using testing::run_program;
using testing::SeenRequest;

const std::string repeated_head =
    "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nVary: Accept\r\nSet-Cookie: b=2\r\nVary: Origin\r\n"
    "Content-Length: 2\r\n\r\nhi";

// -i: the status line with its protocol and every field in the order received, between the status row
// and the latency row.
TEST(RequestExchange, IncludeShowsTheHeadAsReceived) {
  LoopbackServer server([](const SeenRequest&) { return testing::Reply{repeated_head}; });
  auto run = run_program({VELMORA_BINARY, "request", "-i", server.url("/")}, "", {"NO_COLOR=1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string head =
      "Status  : 200 OK\nHTTP/1.1 200 OK\nset-cookie: a=1\nvary: Accept\nset-cookie: b=2\nvary: Origin\n"
      "content-length: 2\nLatency : ";
  EXPECT_NE(run.out.find(head), std::string::npos) << run.out;
}

// --json keeps response_headers one value per name: repeats joined, Set-Cookie's last; nothing added.
TEST(RequestExchange, JsonJoinsRepeatedFields) {
  LoopbackServer server([](const SeenRequest&) { return testing::Reply{repeated_head}; });
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-i"}}) {
    std::vector<std::string> args{VELMORA_BINARY, "request", "--json", server.url("/")};
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = run_program(args, "", {"NO_COLOR=1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto document = ordered_json::parse(run.out);
    EXPECT_EQ(document["response_headers"],
              (ordered_json{{"content-length", "2"}, {"set-cookie", "b=2"}, {"vary", "Accept, Origin"}}));
    EXPECT_EQ(document.size(), 6u) << run.out;
  }
}

}  // namespace
}  // namespace velmora::cli
