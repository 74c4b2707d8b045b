/*
 * Runs requests end to end against a loopback HTTP server and checks both sides of the exchange:
 * what reached the wire, and the record or failure that came back. A typical test gives its server
 * a lambda that turns each request into a reply, sends through run, then reads server.requests()
 * or the returned result. All requests share one client and so one connection pool, which outlives
 * each test's server. The last test needs no network and checks the latency conversion alone.
 */
#include "executor/executor.h"
#include "executor/latency.h"
#include "runtime/runtime.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <thread>

namespace velmora::executor {
namespace {

using testing::LoopbackServer;
using testing::Reply;
using testing::reply;
using testing::SeenRequest;

// Blocking here keeps the caller's arguments alive for the whole coroutine, which takes them as
// references and views. Streams stay at their default, so the body always comes from memory and
// the response is kept in the record.
std::expected<ExecutionResult, RequestFailure> run(std::string_view method, const std::string& url,
                                                   const http::HeaderFields& headers = {},
                                                   std::optional<std::string_view> body = std::nullopt) {
  // Built on the first call and kept for later ones, so idle connections survive between calls;
  // ConnectionsAreReused depends on that.
  static HttpClient client = build_http_client();
  return runtime::block_on(execute_request(client, method, url, headers, body, {}));
}

// Any token goes out upper-cased as typed; anything else is refused before a byte is sent.
TEST(ExecuteRequest, MethodTable) {
  LoopbackServer server([](const SeenRequest&) { return reply(200, "ok"); });
  struct Case {
    std::string typed;
    std::string sent;  // empty: refused
  };
  // The refused rows cover an empty method, a leading space, an inner space, a line break that
  // would add a header line of its own, and non-ASCII bytes.
  const Case cases[] = {{"get", "GET"},
                        {"Get", "GET"},
                        {"GET", "GET"},
                        {"post", "POST"},
                        {"put", "PUT"},
                        {"Delete", "DELETE"},
                        {"patch", "PATCH"},
                        {"options", "OPTIONS"},
                        {"TRACE", "TRACE"},
                        {"PROPFIND", "PROPFIND"},
                        {"purge", "PURGE"},
                        {"CONNECT", "CONNECT"},
                        {"x-flush_2", "X-FLUSH_2"},
                        {"", ""},
                        {" POST", ""},
                        {"GET /x", ""},
                        {"GET\r\nX-Injected: 1", ""},
                        {"\xC3\x9F", ""}};
  for (const auto& c : cases) {
    // Earlier rows have already left requests on the server, so a refused row is checked against
    // the count just before it.
    std::size_t before = server.requests().size();
    auto result = run(c.typed, server.url("/m"));
    if (c.sent.empty()) {
      ASSERT_FALSE(result.has_value()) << c.typed;
      EXPECT_EQ(result.error().message, "HTTP Connection Error: invalid method '" + c.typed + "'");
      EXPECT_EQ(result.error().cause, "a method is one token of letters, digits and !#$%&'*+-.^_`|~");
      EXPECT_EQ(server.requests().size(), before) << "nothing sent for '" << c.typed << "'";
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.typed;
    EXPECT_EQ(server.requests().back().method, c.sent) << "typed: '" << c.typed << "'";
  }
}

// An absent body leaves the optional empty and sends no framing header, while an empty string
// counts as a body and goes out as Content-Length: 0.
TEST(ExecuteRequest, AbsentAndEmptyBodiesDiffer) {
  LoopbackServer server([](const SeenRequest&) { return reply(200); });
  ASSERT_TRUE(run("POST", server.url()));
  ASSERT_TRUE(run("POST", server.url(), {}, std::string_view("")));
  ASSERT_TRUE(run("PUT", server.url(), {}, std::string_view("{\"a\":1}")));
  // Setting POSTFIELDS turns a libcurl request into a POST, so this shows that the verb is put
  // back afterwards.
  ASSERT_TRUE(run("GET", server.url(), {}, std::string_view("x")));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].has("content-length"));
  EXPECT_FALSE(seen[0].has("transfer-encoding"));
  EXPECT_EQ(seen[1].value("content-length"), "0");
  EXPECT_EQ(seen[2].body, "{\"a\":1}");
  EXPECT_EQ(seen[3].method, "GET");
  EXPECT_EQ(seen[3].body, "x");
  // libcurl would give the in-memory bodies a form content type by itself; the bare
  // "Content-Type:" entry in the header list suppresses it.
  for (const auto& s : seen) {
    EXPECT_FALSE(s.has("content-type")) << s.head;
    EXPECT_FALSE(s.has("expect")) << s.head;
  }
}

// The default accept field goes out lower-cased like every other name, with or without the caller's.
TEST(ExecuteRequest, DefaultAcceptIsLowerCased) {
  LoopbackServer server([](const SeenRequest&) { return reply(200); });
  ASSERT_TRUE(run("GET", server.url(), {}, std::nullopt));
  ASSERT_TRUE(run("GET", server.url(), {{"X-A", "1"}}, std::nullopt));
  for (const SeenRequest& seen : server.requests()) {
    // The leading line break pins the match to the start of a line, and the appended one lets it
    // match when accept is the last line of the head.
    EXPECT_NE((seen.head + "\r\n").find("\r\naccept: */*\r\n"), std::string::npos) << seen.head;
    EXPECT_EQ(seen.head.find("Accept"), std::string::npos) << seen.head;
  }
}

TEST(ExecuteRequest, SendsOnlyTheCallersHeadersAndAcceptByDefault) {
  LoopbackServer server([](const SeenRequest&) { return reply(200); });
  // At 2 MiB the body is big enough for libcurl to ask for "Expect: 100-continue" on its own,
  // which makes the check for a missing expect field meaningful.
  const std::string large(2 * 1024 * 1024, 'x');
  ASSERT_TRUE(run("POST", server.url(), {}, std::string_view(large)));
  // Fields with an invalid name or value are left out without failing the request. X-Empty is
  // valid and has to arrive even though it has no value.
  http::HeaderFields headers{{"Accept", "application/json"}, {"X-Good", "fine"},    {"Bad Name", "dropped"},
                             {"bad:name", "dropped"},        {"x-newline", "a\nb"}, {"X-Empty", ""},
                             {"Content-Type", "text/plain"}};
  ASSERT_TRUE(run("POST", server.url(), headers, std::string_view("hello")));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].value("accept"), "*/*");
  EXPECT_FALSE(seen[0].has("user-agent"));
  EXPECT_FALSE(seen[0].has("accept-encoding"));
  EXPECT_FALSE(seen[0].has("expect"));
  EXPECT_EQ(seen[0].body.size(), large.size());
  EXPECT_EQ(seen[1].value("accept"), "application/json");
  EXPECT_EQ(seen[1].value("x-good"), "fine");
  EXPECT_TRUE(seen[1].has("x-empty"));
  EXPECT_EQ(seen[1].value("content-type"), "text/plain");
  EXPECT_FALSE(seen[1].has("x-newline"));
  // Searching the whole head for the value catches the bad fields under whatever name they might
  // have gone out.
  EXPECT_EQ(seen[1].head.find("dropped"), std::string::npos);
}

// Both spellings become the same lower-case key in the map that build_header_list fills, so one
// field is sent.
TEST(ExecuteRequest, HeaderNamesDifferingInCaseCollapse) {
  LoopbackServer server([](const SeenRequest&) { return reply(200); });
  ASSERT_TRUE(run("GET", server.url(), {{"X-Twice", "a"}, {"x-twice", "b"}}));
  auto seen = server.requests().front();
  int count = 0;
  for (const auto& [name, value] : seen.headers) count += name == "x-twice";
  EXPECT_EQ(count, 1);
}

TEST(ExecuteRequest, ResponseRecord) {
  LoopbackServer server([](const SeenRequest& r) -> Reply {
    if (r.target == "/cookies")
      return Reply{
          "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nX-Latin: caf\xC3\xA9\r\n"
          "X-Tab: a\tb\r\nContent-Length: 2\r\n\r\nhi"};
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xFE escape.
    if (r.target == "/invalid-utf8")
      return reply(200,
                   "a\xFF\xFE"
                   "b");
    if (r.target == "/204") return Reply{"HTTP/1.1 204 No Content\r\n\r\n"};
    if (r.target == "/299") return reply(299, "x");
    if (r.target == "/799") return reply(799, "x");
    if (r.target == "/404") return reply(404, "missing", {}, "Custom Reason");
    return reply(500, "boom");
  });
  auto cookies = run("GET", server.url("/cookies"));
  ASSERT_TRUE(cookies);
  EXPECT_EQ(cookies->response_headers.at("set-cookie"), "b=2");
  // The value has bytes outside printable ASCII, so the by-name map skips it; a tab is accepted,
  // as the next check shows.
  EXPECT_FALSE(cookies->response_headers.contains("x-latin"));
  EXPECT_EQ(cookies->response_headers.at("x-tab"), "a\tb");
  EXPECT_EQ(cookies->response_headers.at("content-length"), "2");

  auto invalid = run("GET", server.url("/invalid-utf8"));
  ASSERT_TRUE(invalid);
  // Four bytes were received, but each of the two invalid ones becomes a three-byte replacement
  // character, so the text is 1 + 3 + 3 + 1 = 8 bytes long.
  EXPECT_EQ(invalid->body_bytes, 4u);
  EXPECT_EQ(invalid->response_body,
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");

  struct Case {
    std::string method, path;
    int status;
    std::string text, body;
  };
  // The phrase comes from the status table and not from the wire: /404 answers "Custom Reason" yet
  // reports "Not Found", and codes without an entry give "Status". HEAD has no body even though
  // the handler supplies one.
  const Case cases[] = {
      {"GET", "/204", 204, "No Content", ""},       {"HEAD", "/404", 404, "Not Found", ""},
      {"GET", "/299", 299, "Status", "x"},          {"GET", "/799", 799, "Status", "x"},
      {"GET", "/404", 404, "Not Found", "missing"}, {"DELETE", "/500", 500, "Internal Server Error", "boom"}};
  for (const auto& c : cases) {
    auto r = run(c.method, server.url(c.path));
    ASSERT_TRUE(r) << c.path << ": " << r.error().message;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->status_text, c.text) << c.path;
    EXPECT_EQ(r->response_body, c.body) << c.path;
    EXPECT_EQ(r->body_bytes, c.body.size()) << c.path;
    EXPECT_GE(r->latency_ms, 0.0);
  }
}

// Every field of the final head in order, repeats included; by name, repeats joined (Set-Cookie: the last).
TEST(ExecuteRequest, RepeatedHeadersAreKept) {
  LoopbackServer server([](const SeenRequest& r) -> Reply {
    // This redirect carries a Vary of its own, which must not leak into the final response's
    // fields.
    if (r.target == "/hop") return reply(302, "", {{"Location", "/"}, {"Vary", "hop"}});
    return Reply{
        "HTTP/1.1 200 Fine Thanks\r\nSet-Cookie: a=1; Path=/\r\nVary: Accept\r\nset-cookie: b=2\r\n"
        "X-Latin: caf\xC3\xA9\r\nVARY: Origin\r\nContent-Length: 2\r\n\r\nhi"};
  });
  auto r = run("GET", server.url("/hop"));
  ASSERT_TRUE(r) << r.error().message;
  // Unlike status_text, the status line keeps the reason phrase the server sent.
  EXPECT_EQ(r->status_line, "HTTP/1.1 200 Fine Thanks");
  EXPECT_EQ(r->response_header_lines,
            (std::vector<std::pair<std::string, std::string>>{{"set-cookie", "a=1; Path=/"},
                                                              {"vary", "Accept"},
                                                              {"set-cookie", "b=2"},
                                                              {"x-latin", "caf\xC3\xA9"},
                                                              {"vary", "Origin"},
                                                              {"content-length", "2"}}));
  // The map loses what the ordered list keeps: the first cookie is replaced, and x-latin is
  // missing because it is not printable ASCII.
  EXPECT_EQ(r->response_headers,
            (std::map<std::string, std::string>{
                {"content-length", "2"}, {"set-cookie", "b=2"}, {"vary", "Accept, Origin"}}));
}

TEST(ExecuteRequest, RedirectsUpToTenAreFollowed) {
  LoopbackServer server([](const SeenRequest& r) -> Reply {
    // The path is the number of redirects still to go, so /10 takes ten hops to reach /0.
    int hop = std::stoi(r.target.substr(1));
    if (hop == 0) return reply(200, "landed");
    return reply(302, "", {{"Location", "/" + std::to_string(hop - 1)}});
  });
  auto ten = run("GET", server.url("/10"));
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->response_body, "landed");
  // One hop over the limit. The error names the URL first asked for, not the hop where following
  // stopped.
  auto eleven = run("GET", server.url("/11"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().message,
            "HTTP Connection Error: error following redirect for url (" + server.url("/11") + ")");
}

TEST(ExecuteRequest, ConnectionAndBuilderErrors) {
  auto port = std::to_string(testing::unused_port());
  struct Case {
    std::string url, error;
  };
  // The first message shows the normalized URL, with "/" added as its path. The ftp URL is named
  // in its error, while the last three inputs give a message without a URL.
  const Case cases[] = {
      {"http://127.0.0.1:" + port,
       "HTTP Connection Error: error sending request for url (http://127.0.0.1:" + port + "/)"},
      {"ftp://127.0.0.1/file", "HTTP Connection Error: builder error for url (ftp://127.0.0.1/file)"},
      {"example.com/path", "HTTP Connection Error: builder error"},
      {"", "HTTP Connection Error: builder error"},
      {"http://", "HTTP Connection Error: builder error"},
  };
  for (const auto& c : cases) {
    auto r = run("GET", c.url);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().message, c.error) << c.url;
  }
}

TEST(ExecuteRequest, BodyCutMidWayIsABodyError) {
  LoopbackServer server([](const SeenRequest&) {
    // The head promises 100 bytes and 9 arrive. Since the head was already complete, the failure
    // is reported as a body error and not as a connection error.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part", true};
  });
  auto r = run("GET", server.url());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Error reading body: error decoding response body");
}

TEST(ExecuteRequest, ChunkedBodyIsDecodedButNotDecompressed) {
  LoopbackServer server([](const SeenRequest&) {
    // The chunks hold 3 + 2 plain bytes that are not gzip data, so any attempt to decompress them
    // would fail. The count of 5 leaves out the chunk framing.
    return Reply{
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n"
        "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"};
  });
  auto r = run("GET", server.url());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->response_body, "abcde");
  EXPECT_EQ(r->body_bytes, 5u);
}

TEST(ExecuteRequest, ConnectionsAreReused) {
  LoopbackServer server([](const SeenRequest&) { return reply(200, "ok"); });
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(run("GET", server.url()));
  EXPECT_EQ(server.connections(), 1u);
}

TEST(Latency, TruncatesToWholeMicroseconds) {
  using std::chrono::nanoseconds;
  // 12,345,678 ns is cut to 12,345 us and divided by 1000. Exact comparison works because that
  // division rounds to the same double as the literal.
  EXPECT_EQ(to_latency_ms(nanoseconds(12'345'678)), 12.345);
  EXPECT_EQ(to_latency_ms(nanoseconds(1'500'000)), 1.5);
  EXPECT_EQ(to_latency_ms(nanoseconds(999)), 0.0);
  EXPECT_EQ(to_latency_ms(nanoseconds(-5)), 0.0);
}

}  // namespace
}  // namespace velmora::executor
