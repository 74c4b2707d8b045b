#include "main/request_output.h"
#include "main/exit_error.h"
#include "main/outputs.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <asio/error.hpp>

#include <algorithm>

namespace velmora::cli {
namespace {

executor::ExecutionResult result(std::uint16_t status, std::string text, double latency, std::string body) {
  executor::ExecutionResult r;
  r.status = status;
  r.status_text = std::move(text);
  r.latency_ms = latency;
  r.body_bytes = body.size();
  r.response_body = std::move(body);
  return r;
}

TEST(RequestOutput, ReportRows) {
  const std::string dash(60, '-');
  struct Case {
    executor::ExecutionResult r;
    bool styled;
    std::string expected;
  };
  const Case cases[] = {
      {result(200, "OK", 12.345, "{\"a\":1}"), false,
       dash + "\nStatus  : 200 OK\nLatency : 12.35 ms\nSize    : 7 bytes\n" + dash + "\n{\"a\":1}\n"},
      {result(404, "Not Found", 0.004, ""), false,
       dash + "\nStatus  : 404 Not Found\nLatency : 0.00 ms\nSize    : 0 bytes\n" + dash + "\n\n"},
      {result(302, "Found", 1234.5, "a\nb"), true,
       "\x1b[2m" + dash +
           "\x1b[0m\nStatus  : \x1b[1;32m302 Found\x1b[0m\nLatency : \x1b[1;33m1234.50\x1b[0m ms\n"
           "Size    : \x1b[36m3\x1b[0m bytes\n\x1b[2m" +
           dash + "\x1b[0m\na\nb\n"},
      {result(500, "Internal Server Error", 7, "x"), true, ""},
  };
  for (const auto& c : cases) {
    std::string text = request_report_text(c.r, c.styled);
    if (!c.expected.empty()) {
      EXPECT_EQ(text, c.expected);
    }
  }
  EXPECT_NE(request_report_text(cases[3].r, true).find("\x1b[1;31m500 Internal Server Error\x1b[0m"),
            std::string::npos);
}

TEST(RequestOutput, DispatchAndErrorLines) {
  EXPECT_EQ(dispatch_line_text("post", "http://x/", false), "\U0001F680 Dispatching post to http://x/...\n");
  EXPECT_EQ(dispatch_line_text("GET", "http://x/", true),
            "\U0001F680 Dispatching \x1b[1;32mGET\x1b[0m to \x1b[36mhttp://x/\x1b[0m...\n");
  EXPECT_EQ(error_text("boom", false), "ERROR: boom\n");
  EXPECT_EQ(error_text("boom", true), "\x1b[1;31mERROR:\x1b[0m boom\n");
}

TEST(Banner, Rows) {
  std::string plain = banner_text(3030, false);
  EXPECT_EQ(
      plain,
      std::string(80, '=') +
          "\n        \u26A1 VELMORA REST STUDIO \u26A1\n"
          "     Zero-Electron \u2022 Sub-15MB RAM \u2022 Velmora Native Architecture\n" +
          std::string(80, '=') +
          "\n\U0001F5A5\uFE0F  Web HUD Dashboard   : http://127.0.0.1:3030\n"
          "\U0001F680 Features Active      : REST Dispatcher \u2022 Load Tester \u2022 Postman Importer\n" +
          std::string(80, '-') + "\n\U0001F449 Press Ctrl+C to terminate cleanly.\n\n");
  std::string styled = banner_text(0, true);
  EXPECT_NE(styled.find("\x1b[36m" + std::string(80, '=') + "\x1b[0m\n"), std::string::npos);
  EXPECT_NE(styled.find("\x1b[1;32m        \u26A1 VELMORA REST STUDIO \u26A1\x1b[0m"), std::string::npos);
  EXPECT_NE(styled.find("\x1b[33m     Zero-Electron"), std::string::npos);
  EXPECT_NE(styled.find("Dashboard   : \x1b[1;37mhttp://127.0.0.1:0\x1b[0m\n"), std::string::npos);
  EXPECT_NE(styled.find("Active      : \x1b[94mREST"), std::string::npos);
  EXPECT_NE(styled.find("\x1b[2m" + std::string(80, '-') + "\x1b[0m"), std::string::npos);
}

TEST(RequestMode, PasswordsAreMaskedOnScreenAndSentUnchanged) {
  testing::LoopbackServer server([](const testing::SeenRequest&) { return testing::reply(200, "ok"); });
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/x";
  const std::string shown = "http://user:***@127.0.0.1:" + std::to_string(server.port()) + "/x";
  auto request = testing::run_program({VELMORA_BINARY, "request", url});
  EXPECT_TRUE(request.out.starts_with("\U0001F680 Dispatching GET to " + shown + "...\n")) << request.out;
  auto load = testing::run_program({VELMORA_BINARY, "load", url, "-c", "1", "-n", "2"});
  EXPECT_NE(load.out.find("Target URL     : " + shown + "\n"), std::string::npos) << load.out;
  const std::string closed = "http://user:secret@127.0.0.1:" + std::to_string(testing::unused_port()) + "/";
  auto failed = testing::run_program({VELMORA_BINARY, "request", closed});
  for (const auto* run : {&request, &load, &failed}) {
    EXPECT_EQ(run->out.find("secret"), std::string::npos) << run->out;
    EXPECT_EQ(run->err.find("secret"), std::string::npos) << run->err;
  }
  EXPECT_NE(failed.err.find("user:***@"), std::string::npos) << failed.err;
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& request_seen : seen)
    EXPECT_EQ(request_seen.value("authorization"), "Basic dXNlcjpzZWNyZXQ=");
}

TEST(ExitError, Diagnostics) {
  EXPECT_EQ(os_error_diagnostic(std::error_code(98, std::system_category())),
            "Os { code: 98, kind: AddrInUse, message: \"Address already in use\" }");
  EXPECT_EQ(os_error_diagnostic(std::error_code(98, asio::system_category())),
            "Os { code: 98, kind: AddrInUse, message: \"Address already in use\" }")
      << "Asio's own category for system errors";
  EXPECT_EQ(quoted_diagnostic("MCP Server error: a \"b\" \\ \n\x01"),
            "\"MCP Server error: a \\\"b\\\" \\\\ \\n\\u{1}\"");
}

// The whole program, over pipes: styling off because the output is not a terminal.
TEST(RequestMode, EndToEnd) {
  testing::LoopbackServer server([](const testing::SeenRequest& r) {
    return testing::reply(201, "{\"seen\":\"" + r.method + " " + r.body + "\"}");
  });
  auto run = testing::run_program({VELMORA_BINARY, "request", "-m", "post", "-d", "hi", server.url("/x")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("\U0001F680 Dispatching post to " + server.url("/x") + "...\n" +
                                  std::string(60, '-') + "\nStatus  : 201 Created\nLatency : "))
      << run.out;
  EXPECT_TRUE(run.out.ends_with(" bytes\n" + std::string(60, '-') + "\n{\"seen\":\"POST hi\"}\n")) << run.out;

  auto forced = testing::run_program({VELMORA_BINARY, "request", server.url("/")}, "", {"CLICOLOR_FORCE=1"});
  EXPECT_NE(forced.out.find("\x1b[1;32m201 Created\x1b[0m"), std::string::npos) << forced.out;
  auto no_color = testing::run_program({VELMORA_BINARY, "request", server.url("/")}, "",
                                       {"NO_COLOR=1", "CLICOLOR_FORCE=0"});
  EXPECT_EQ(no_color.out.find('\x1b'), std::string::npos);

  auto port = std::to_string(testing::unused_port());
  auto failed =
      testing::run_program({VELMORA_BINARY, "request", "http://127.0.0.1:" + port}, "", {"CLICOLOR_FORCE=1"});
  EXPECT_EQ(failed.exit_code, 1);  // no response, with or without -f
  EXPECT_EQ(failed.out, "\U0001F680 Dispatching \x1b[1;32mGET\x1b[0m to \x1b[36mhttp://127.0.0.1:" + port +
                            "\x1b[0m...\n");
  // The specified line, then the cause on a line of its own.
  const std::string error_line =
      "\x1b[1;31mERROR:\x1b[0m HTTP Connection Error: error sending request for url (http://127.0.0.1:" +
      port + "/)\n";
  EXPECT_TRUE(failed.err.starts_with(error_line + "\x1b[2mCause:\x1b[0m ")) << failed.err;
  EXPECT_EQ(std::ranges::count(failed.err, '\n'), 2) << failed.err;
}

TEST(ProgramExit, StatusesOfHelpVersionAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_prefix, err_prefix;
  };
  const Case cases[] = {
      {{"--version"}, 0, "velmora-studio 1.0.0\n", ""},
      {{"help"}, 0, "Native API studio", ""},
      {{"load", "http://x/", "-n", "-5"}, 2, "", "error: invalid value '-5'"},
      {{"-p", "70000"},
       2,
       "",
       "error: invalid value '70000' for '--port <PORT>': 70000 is not in 0..=65535\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = testing::run_program(args);
    EXPECT_EQ(run.exit_code, c.status) << c.args.front();
    EXPECT_TRUE(run.out.starts_with(c.out_prefix)) << run.out;
    EXPECT_TRUE(run.err.starts_with(c.err_prefix)) << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
}  // namespace velmora::cli
