// The dashboard on the wire: framing, routing, the request reader over real sockets, and the refusals
// (foreign Host or Origin, oversized requests). The program runs as a child on the port it binds.
#include "main/outputs.h"
#include "style/term_style.h"
#include "ui/dashboard.h"
#include "ui/dashboard_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace velmora::ui {
namespace {

using namespace testing;  // the dashboard's socket helpers
using namespace std::chrono_literals;

using DashboardWire = DashboardSuite;

const std::string page = answer_bytes(200, "OK", "text/html; charset=utf-8", DASHBOARD_PAGE);
const std::string not_found = answer_bytes(404, "Not Found", "text/plain", "Not Found");
const std::string bad_request = answer_bytes(400, "Bad Request", "text/plain", "Bad Request");
const std::string& invalid_json = invalid_json_answer;
const std::string too_large = answer_bytes(413, "Payload Too Large", "text/plain", "Payload Too Large");

TEST_F(DashboardWire, PrintsItsAddressAfterTheBanner) {
  const std::string& out = dashboard_->output();
  std::string line = "🚀 Velmora REST Studio UI live at: http://127.0.0.1:" + std::to_string(port()) + "\n";
  ASSERT_NE(out.find(line), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(line)) << "the address line comes last";
  EXPECT_GT(out.find(line), 0u) << "the banner comes first";
}

// The suite's dashboard runs `ui -p 0`: the banner and the address line name the port the system picked.
TEST_F(DashboardWire, NamesTheBoundPortWhenAskedForPortZero) {
  ASSERT_NE(port(), 0);
  // The child writes to a pipe, under this process's environment.
  const bool styled =
      style::decide(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"), std::getenv("CLICOLOR"), false);
  EXPECT_EQ(dashboard_->output(),
            cli::banner_text(port(), styled) +
                "🚀 Velmora REST Studio UI live at: http://127.0.0.1:" + std::to_string(port()) + "\n");
  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\n\r\n"), page);
}

TEST_F(DashboardWire, ServesThePageForAnyMethod) {
  const std::string requests[] = {
      "GET / HTTP/1.1\r\n\r\n",
      "HEAD / HTTP/1.1\r\n\r\n",
      "GET /index.html HTTP/1.1\r\nHost: " + authority() + "\r\n\r\n",
      "GET /index.html?v=2 HTTP/1.1\r\n\r\n",
      "GET /? HTTP/1.1\r\n\r\n",
      "DELETE / HTTP/1.0\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
      "get / \r\n\r\n",  // the method does not matter here
      "  GET   /   extra tokens\r\n\r\n",
      "GET /\r\n\r\n",
      "GET\u00a0/\u2003HTTP/1.1\r\n\r\n",  // Unicode white space separates tokens too
  };
  for (const auto& request : requests) EXPECT_EQ(exchange(port(), request), page) << request;
}

TEST_F(DashboardWire, AnswersNotFoundForEverythingElse) {
  const std::string requests[] = {
      "GET /Index.html HTTP/1.1\r\n\r\n",
      "GET // HTTP/1.1\r\n\r\n",
      "GET http://" + authority() + "/ HTTP/1.1\r\n\r\n",
      "GET /index.html/ HTTP/1.1\r\n\r\n",
      "GET /%69ndex.html HTTP/1.1\r\n\r\n",
      "GET /api/execute HTTP/1.1\r\n\r\n",
      "post /api/load HTTP/1.1\r\n\r\n",
      "Post /api/import HTTP/1.1\r\n\r\n",
      "PUT /api/import HTTP/1.1\r\n\r\n",
      "POST /api/other HTTP/1.1\r\n\r\n",
      "POST /api/import/ HTTP/1.1\r\n\r\n",
      "GET /favicon.ico HTTP/1.1\r\n\r\n",
  };
  for (const auto& request : requests) EXPECT_EQ(exchange(port(), request), not_found) << request;
}

TEST_F(DashboardWire, AnswersBadRequestWithoutAPath) {
  for (std::string request :
       {"GET\r\n\r\n", "\r\n\r\n", "   \r\n\r\n", "GET \r\nX-A: x\r\n\r\n", "\r\nGET / HTTP/1.1\r\n\r\n"})
    EXPECT_EQ(exchange(port(), request), bad_request) << request;
}

TEST_F(DashboardWire, AssemblesAHeadSentInPieces) {
  const std::string host = authority();
  RawConnection connection(port());
  for (std::string_view piece :
       {std::string_view("GE"), std::string_view("T /index"), std::string_view(".html HTTP/1.1\r"),
        std::string_view("\nHost: "), std::string_view(host), std::string_view("\r\n\r"),
        std::string_view("\n")}) {
    ASSERT_TRUE(connection.send(piece));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(connection.read_to_end(), page);
}

TEST_F(DashboardWire, ServesHeadsLongerThanTheFirstBuffer) {
  for (std::size_t pad : {70'000, 300'000, 1'000'000}) {
    std::string request = "GET / HTTP/1.1\r\nX-Pad: " + std::string(pad, 'a') + "\r\n\r\n";
    EXPECT_EQ(exchange(port(), request), page) << pad;
  }
}

TEST_F(DashboardWire, WaitsForTheDeclaredBody) {
  // The head alone declares two bytes; the answer must wait for them.
  RawConnection connection(port());
  ASSERT_TRUE(connection.send("POST /api/import HTTP/1.1\r\ncontent-length: +2 \r\n\r\n"));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(connection.send("{}"));
  EXPECT_EQ(body_of(connection.read_to_end()),
            R"({"collection_name":"Untitled Collection","total_endpoints":0,"endpoints":[]})");
}

TEST_F(DashboardWire, AnswersAtOnceWhenNothingIsDeclared) {
  // Lines that declare nothing (or 0): the body is what came with the head, here nothing.
  for (std::string line : {"Content-Length : 2", "Content-Length: -2", "Content-Length: 2x",
                           "Content-Length: 2\r\nContent-Length: abc"}) {
    std::string answer = exchange(port(), "POST /api/import HTTP/1.1\r\n" + line + "\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << line << "\n" << answer;
    EXPECT_TRUE(body_of(answer).starts_with(R"({"error":"Invalid JSON format: )")) << line;
  }
}

// Bare LF line ends, two different lengths and chunked bodies, answered as nginx answers them.
TEST_F(DashboardWire, ReadsFramingAsNginxDoes) {
  const std::string imported =
      answer_bytes(200, "OK", "application/json",
                   R"({"collection_name":"Untitled Collection","total_endpoints":0,"endpoints":[]})");
  const std::pair<std::string, std::string> cases[] = {
      {"GET / HTTP/1.1\nHost: " + authority() + "\n\n", page},
      {"POST /api/import HTTP/1.1\nContent-Length: 2\n\n{}", imported},
      {"POST /api/import HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 20\r\n\r\n{}", bad_request},
      {"POST /api/import HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n1;x=y\r\n}\r\n0\r\n\r\n",
       imported},
      {"POST /api/import HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nnot a size\r\n", bad_request},
      {"POST /api/import HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
       answer_bytes(501, "Not Implemented", "text/plain", "Not Implemented")},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(exchange(port(), request), expected) << request;
}

TEST_F(DashboardWire, HandlesAShortBodyWhenThePeerStopsSending) {
  {
    RawConnection connection(port());
    std::string forty = R"({"method":"GET","url":"http://127.0.0.1/)";
    forty.resize(40, 'x');
    ASSERT_TRUE(connection.send("POST /api/execute HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + forty));
    connection.finish_sending();
    EXPECT_EQ(connection.read_to_end(), invalid_json);
  }
  {
    RawConnection connection(port());
    ASSERT_TRUE(connection.send("POST /api/import HTTP/1.1\r\nContent-Length: 100\r\n\r\n{}"));
    connection.finish_sending();
    EXPECT_TRUE(connection.read_to_end().starts_with("HTTP/1.1 200 OK\r\n"));
  }
}

TEST_F(DashboardWire, KeepsBytesBeyondTheDeclaredLengthInTheBody) {
  EXPECT_EQ(exchange(port(), "POST /api/execute HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}garbage"),
            invalid_json);
  EXPECT_EQ(exchange(port(), "POST /api/load HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}garbage"), invalid_json);
  std::string answer = exchange(port(), "POST /api/import HTTP/1.1\r\nContent-Length: 2\r\n\r\n{} x");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
}

TEST_F(DashboardWire, ClosesWithoutAnswerWhenTheHeadNeverCompletes) {
  RawConnection connection(port());
  ASSERT_TRUE(connection.send("GET / HTTP/1.1\r\nHost: x\r\n"));
  connection.finish_sending();
  EXPECT_EQ(connection.read_to_end(), "");
}

TEST_F(DashboardWire, RefusesForeignHostsAndOrigins) {
  const std::string port_text = std::to_string(port());
  const std::string forbidden_text = answer_bytes(403, "Forbidden", "text/plain", "Forbidden");
  const std::string forbidden_json =
      answer_bytes(403, "Forbidden", "application/json", R"({"error":"Forbidden"})");
  struct Case {
    std::string request;
    std::string expected;
  };
  auto import_with = [&](const std::string& lines) {
    return "POST /api/import HTTP/1.1\r\n" + lines + "Content-Length: 2\r\n\r\n{}";
  };
  const std::string imported =
      answer_bytes(200, "OK", "application/json",
                   R"({"collection_name":"Untitled Collection","total_endpoints":0,"endpoints":[]})");
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: evil.example:" + port_text + "\r\n\r\n", forbidden_text},
      {"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", forbidden_text},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", forbidden_text},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", forbidden_text},
      {"GET / HTTP/1.1\r\nHost: \r\n\r\n", forbidden_text},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port_text + "\r\nHost: evil.example\r\n\r\n", forbidden_text},
      {"GET /missing HTTP/1.1\r\nhost: evil.example\r\n\r\n", forbidden_text},
      {import_with("Host: evil.example:" + port_text + "\r\n"), forbidden_json},
      {"GET /api/execute HTTP/1.1\r\nHost: evil.example\r\n\r\n", forbidden_json},
      {import_with("Origin: http://evil.example\r\n"), forbidden_json},
      {import_with("Origin: null\r\n"), forbidden_json},
      {import_with("Origin: https://127.0.0.1:" + port_text + "\r\n"), forbidden_json},
      {import_with("Origin: http://127.0.0.1:" + port_text + ".evil.example\r\n"), forbidden_json},
      {import_with("Host: localhost:" + port_text + "\r\nOrigin: http://evil.example\r\n"), forbidden_json},
      // Same origin, or neither header: served as usual.
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port_text + "\r\n\r\n", page},
      {"GET / HTTP/1.1\r\nHost: localhost:" + port_text + "\r\n\r\n", page},
      {"GET / HTTP/1.1\r\nHOST:LOCALHOST:" + port_text + "\r\n\r\n", page},
      {"GET / HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", page},  // Origin matters for API calls only
      {"POST /api/other HTTP/1.1\r\nHost: 127.0.0.1:" + port_text + "\r\n\r\n", not_found},
      {import_with(""), imported},
      {import_with("Host: 127.0.0.1:" + port_text + "\r\nOrigin: http://127.0.0.1:" + port_text + "\r\n"),
       imported},
      {import_with("Host: localhost:" + port_text + "\r\nOrigin: http://localhost:" + port_text + "\r\n"),
       imported},
  };
  for (const auto& c : cases) EXPECT_EQ(exchange(port(), c.request), c.expected) << c.request;
}

TEST_F(DashboardWire, RefusesOversizedRequests) {
  // A declared body over 64 MiB is refused before anything of it is read.
  EXPECT_EQ(exchange(port(), "POST /api/import HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n"), too_large);
  EXPECT_EQ(exchange(port(), "POST /api/import HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n{}"),
            too_large);
  {
    // A head over 1 MiB is refused as soon as the bound is passed, without its end.
    RawConnection connection(port());
    connection.send("GET / HTTP/1.1\r\nX-Pad: " + std::string(1'100'000, 'a'));
    EXPECT_EQ(connection.read_to_end(), too_large);
  }
  {
    // 64 MiB is still allowed and costs only what arrives.
    RawConnection connection(port());
    ASSERT_TRUE(connection.send("POST /api/import HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n{}"));
    connection.finish_sending();
    EXPECT_TRUE(connection.read_to_end().starts_with("HTTP/1.1 200 OK\r\n"));
  }
  // The server goes on serving.
  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\n\r\n"), page);
}

TEST_F(DashboardWire, ServesManyConnectionsAtOnce) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  // Connections that never finish their head hold nobody up.
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port()));
    idle.back()->send("GET / HTTP/1.1\r\n");
  }
  std::vector<std::thread> clients;
  std::vector<std::string> answers(16);
  for (std::size_t i = 0; i < answers.size(); ++i)
    clients.emplace_back([&, i] { answers[i] = exchange(port(), "GET / HTTP/1.1\r\n\r\n"); });
  for (auto& client : clients) client.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, page);
}

}  // namespace
}  // namespace velmora::ui
