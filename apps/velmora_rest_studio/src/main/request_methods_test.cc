// `request -m`: every method goes out as typed (upper-cased), checked against what a loopback server
// recorded; a method that is not a token is a command-line error and nothing is sent.
#include "main/program_test.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

TEST(RequestMethods, SentAsTyped) {
  // A HEAD answer announces a body it does not carry: the request must end at its head.
  LoopbackServer server([](const SeenRequest& r) {
    if (r.method == "HEAD") return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"};
    return reply(200, "answer to " + r.method);
  });
  struct Case {
    std::string typed;
    std::string sent;
    std::optional<std::string> body;  // -d
  };
  const Case cases[] = {
      {"get", "GET", std::nullopt},
      {"GET", "GET", "a body on a GET stays possible"},
      {"post", "POST", "{\"a\":1}"},
      {"Put", "PUT", "x"},
      {"delete", "DELETE", std::nullopt},
      {"patch", "PATCH", "[]"},
      {"head", "HEAD", std::nullopt},
      {"options", "OPTIONS", std::nullopt},
      {"trace", "TRACE", std::nullopt},
      {"purge", "PURGE", std::nullopt},
      {"PROPFIND", "PROPFIND", "<propfind xmlns=\"DAV:\"><allprop/></propfind>"},
      {"copy", "COPY", std::nullopt},
      {"REPORT", "REPORT", "<report/>"},
      {"query", "QUERY", "select *"},
      {"mkcol", "MKCOL", std::nullopt},
      {"x-cache-flush_2", "X-CACHE-FLUSH_2", std::nullopt},
      {"!#$%&'*+-.^_`|~", "!#$%&'*+-.^_`|~", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY, "request", "-m", c.typed};
    if (c.body) args.insert(args.end(), {"-d", *c.body});
    args.push_back(server.url("/m"));
    std::size_t before = server.requests().size();
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 0) << c.typed << "\n" << run.err;
    EXPECT_TRUE(run.out.starts_with("\U0001F680 Dispatching " + c.typed + " to ")) << run.out;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1) << c.typed;
    EXPECT_EQ(seen.back().method, c.sent);
    EXPECT_EQ(seen.back().target, "/m");
    EXPECT_EQ(seen.back().body, c.body.value_or("")) << c.typed;
    EXPECT_EQ(seen.back().has("content-length"), c.body.has_value()) << c.typed << "\n" << seen.back().head;
    if (c.sent == "HEAD")
      EXPECT_NE(run.out.find("Size    : 0 bytes\n"), std::string::npos) << run.out;
    else
      EXPECT_NE(run.out.find("answer to " + c.sent + "\n"), std::string::npos) << run.out;
  }
}

TEST(RequestMethods, NotATokenIsACommandLineError) {
  LoopbackServer server([](const SeenRequest&) { return reply(200); });
  for (const std::string typed : {"GET X", "", " GET", "GET/1", "GET,POST", "(GET)", "\xC3\x9F", "\"GET\""}) {
    auto run = run_program({VELMORA_BINARY, "request", "-m", typed, server.url("/")}, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 2) << typed;
    EXPECT_EQ(run.out, "") << typed;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "error: invalid value '" + typed +
                  "' for '--method <METHOD>': a method is one token of letters, digits and !#$%&'*+-.^_`|~");
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace velmora::cli
