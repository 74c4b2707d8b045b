// Load-test runs against real loopback servers, over every way of sending: the engine's own keep-alive
// connections (plain, TLS with HTTP/1.1, TLS with HTTP/2) and the shared libcurl client must give the
// same report for the same server.
#include <velmora/http/curl_asio.h>
#include <velmora/http/header_fields.h>
#include "executor/executor.h"
#include "load/engine.h"
#include "runtime/runtime.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace velmora::load {
namespace {

using executor::build_http_client;
using executor::HttpClient;
using load::Route;
using testing::LoopbackServer;
using testing::Reply;
using testing::reply;
using testing::SeenRequest;
using testing::Wire;

struct Transport {
  const char* name;
  Route route;
  Wire wire;
};

class LoadRun : public ::testing::TestWithParam<Transport> {
 protected:
  // The servers of the TLS transports carry certificates of the test authority.
  static void SetUpTestSuite() { setenv("SSL_CERT_FILE", testing::test_ca_file().c_str(), 1); }
  static void TearDownTestSuite() { unsetenv("SSL_CERT_FILE"); }

  std::unique_ptr<LoopbackServer> serve(LoopbackServer::Handler handler) {
    return std::make_unique<LoopbackServer>(std::move(handler), GetParam().wire);
  }
  // Answers 200 "ok" to every request, after `delay`.
  std::unique_ptr<LoopbackServer> serve_after(std::chrono::milliseconds delay) {
    return serve([delay](const SeenRequest&) {
      Reply r = reply(200, "ok");
      r.delay = delay;
      return r;
    });
  }
  bool tls() const { return GetParam().wire != Wire::plain; }

  std::expected<LoadTestReport, std::string> run(const std::string& url, const std::string& method,
                                                 std::uint64_t concurrency, std::uint64_t total,
                                                 std::optional<std::string> body = std::nullopt) {
    return run_with({.url = url,
                     .method = method,
                     .concurrency = concurrency,
                     .total_requests = total,
                     .body = std::move(body)});
  }

  LoadTestReport report(const std::string& url, std::uint64_t concurrency, std::uint64_t total,
                        const std::string& method = "GET", std::optional<std::string> body = std::nullopt) {
    auto result = run(url, method, concurrency, total, std::move(body));
    EXPECT_TRUE(result.has_value()) << result.error();
    if (!result) return {};
    const LoadTestReport& r = *result;
    EXPECT_EQ(r.target_url, url);
    EXPECT_EQ(r.total_requests, total);
    EXPECT_EQ(r.successful + r.failed, total);
    EXPECT_LE(r.min_latency_ms, r.p50_ms);
    EXPECT_LE(r.p50_ms, r.p90_ms);
    EXPECT_LE(r.p90_ms, r.p99_ms);
    EXPECT_LE(r.p99_ms, r.max_latency_ms);
    EXPECT_GE(r.elapsed_secs, 0.0);
    // Every request is counted once: by the status of its response, or by why none came; each has a
    // latency in the distribution, and only 2xx statuses succeed.
    std::uint64_t answered = 0, successful = 0, unanswered = 0, latencies = 0;
    for (auto [status, count] : r.status_counts) {
      EXPECT_GT(count, 0u) << status;
      answered += count;
      if (status >= 200 && status < 300) successful += count;
    }
    for (const auto& [kind, count] : r.error_counts) {
      EXPECT_GT(count, 0u) << kind;
      unanswered += count;
    }
    for (auto [micros, count] : r.latency_histogram) latencies += count;
    EXPECT_EQ(answered + unanswered, total);
    EXPECT_EQ(successful, r.successful);
    EXPECT_EQ(latencies, total);
    const char* protocol = GetParam().wire == Wire::tls_h2 ? "HTTP/2" : "HTTP/1.1";
    EXPECT_EQ(r.protocol, answered > 0 ? protocol : "");
    return r;
  }

  std::expected<LoadTestReport, std::string> run_with(LoadOptions options) {
    LoadWatch unwatched;
    return runtime::block_on(
        load::run_load_test_via(client_, std::move(options), GetParam().route, unwatched));
  }

  // Each of `total` requests, two at a time, gets `answer` within a short timeout: every one fails, and
  // is counted as `kind` alone.
  void expect_every_request_fails_as(const Reply& answer, std::uint64_t total, const std::string& kind,
                                     const std::string& name) {
    auto server = serve([&](const SeenRequest&) { return answer; });
    auto result = run_with({.url = server->url(),
                            .concurrency = 2,
                            .total_requests = total,
                            .transfer = {.total_timeout = std::chrono::seconds(2)}});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->successful, 0u) << name;
    EXPECT_EQ(result->failed, total) << name;
    EXPECT_TRUE(result->status_counts.empty()) << name;
    EXPECT_EQ(result->error_counts, (std::map<std::string, std::uint64_t>{{kind, total}})) << name;
  }

  HttpClient client_ = build_http_client();
};

std::string transport_name(const ::testing::TestParamInfo<Transport>& info) {
  return info.param.name;
}

// The answer to `request`: the whole message, or for HEAD its head alone, whose Content-Length still
// gives the length of the body a GET would get.
Reply answer(const SeenRequest& request, int status, std::string_view body,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
  if (request.method != "HEAD") return reply(status, body, headers);
  headers.emplace_back("Content-Length", std::to_string(body.size()));
  return reply(status, "", headers);
}

// What a request of a run carried: its method as sent, the run's headers ("accept: */*" unless given)
// and nothing else framing it but the Content-Length of its body, when it has one.
void expect_sent(const SeenRequest& s, const std::string& method, const http::HeaderFields& headers,
                 const std::optional<std::string>& body, const std::string& label) {
  EXPECT_EQ(s.method, method) << label;
  EXPECT_TRUE(s.body == body.value_or("")) << label << ": " << s.body.size() << " bytes";
  EXPECT_EQ(s.value("accept"), headers.contains("accept") ? headers.at("accept") : "*/*") << label;
  for (const auto& [name, value] : headers) EXPECT_EQ(s.value(http::lower_case_name(name)), value) << label;
  if (!headers.contains("content-type")) EXPECT_FALSE(s.has("content-type")) << label;
  EXPECT_FALSE(s.has("transfer-encoding")) << label;
  if (body) {
    EXPECT_EQ(s.value("content-length"), std::to_string(body->size())) << label;
  } else {
    EXPECT_FALSE(s.has("content-length")) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTransport, LoadRun,
                         ::testing::Values(Transport{"raw", Route::automatic, Wire::plain},
                                           Transport{"libcurl", Route::libcurl, Wire::plain},
                                           Transport{"tls", Route::automatic, Wire::tls_http1},
                                           Transport{"h2", Route::automatic, Wire::tls_h2}),
                         transport_name);

TEST_P(LoadRun, HalfFoundHalfNotFound) {
  std::atomic<int> count{0};
  auto server = serve([&](const SeenRequest&) { return reply(count++ % 2 == 0 ? 200 : 404, "x"); });
  LoadTestReport r = report(server->url("/half"), 4, 40);
  EXPECT_EQ(r.successful, 20u);
  EXPECT_EQ(r.failed, 20u);
  EXPECT_EQ(r.status_counts, (std::map<std::uint16_t, std::uint64_t>{{200, 20}, {404, 20}}));
  EXPECT_TRUE(r.error_counts.empty());
  EXPECT_GT(r.requests_per_sec, 0.0);
  EXPECT_EQ(server->requests().size(), 40u);
}

TEST_P(LoadRun, ServerErrorsAndOtherStatusesFail) {
  struct Case {
    int status;
    std::uint64_t successful;
  };
  // 3xx without a Location is an answer like any other; only 2xx succeed.
  for (Case c : {Case{500, 0}, Case{204, 6}, Case{299, 6}, Case{302, 0}, Case{304, 0}, Case{418, 0}}) {
    bool bodiless = c.status == 204 || c.status == 304;
    auto server = serve([&](const SeenRequest&) { return reply(c.status, bodiless ? "" : "body"); });
    LoadTestReport r = report(server->url(), 2, 6);
    EXPECT_EQ(r.successful, c.successful) << c.status;
    EXPECT_EQ(server->requests().size(), 6u) << c.status;
  }
}

TEST_P(LoadRun, UnreachablePortFailsEveryRequest) {
  std::string scheme = tls() ? "https" : "http";
  LoadTestReport r = report(scheme + "://127.0.0.1:" + std::to_string(testing::unused_port()) + "/", 3, 9);
  EXPECT_EQ(r.successful, 0u);
  EXPECT_EQ(r.failed, 9u);
  EXPECT_EQ(r.error_counts, (std::map<std::string, std::uint64_t>{{"connect refused", 9}}));
}

TEST_P(LoadRun, FailuresWithoutAResponseAreCountedByKind) {
  struct Case {
    std::string name;
    Reply answer;
    std::string kind;
  };
  const std::vector<Case> cases{
      {"closed without a byte", Reply{"", true}, "connection closed"},
      {"not http", Reply{"garbage\r\n\r\n", true}, "invalid response"},
      {"bad status", Reply{"HTTP/1.1 2x0 OK\r\n\r\n", true}, "invalid response"},
      {"endless redirects", reply(302, "", {{"Location", "/again"}}), "too many redirects"},
  };
  for (const Case& c : cases) {
    if (tls() && c.kind == "too many redirects") continue;  // see RedirectsAreFollowedWithTheirMethodRules
    auto server = serve([&](const SeenRequest&) { return c.answer; });
    LoadTestReport r = report(server->url("/again"), 2, 4);
    EXPECT_TRUE(r.status_counts.empty()) << c.name;
    EXPECT_EQ(r.error_counts, (std::map<std::string, std::uint64_t>{{c.kind, 4}})) << c.name;
  }
  LoadTestReport r = report("not a url", 2, 4);
  EXPECT_EQ(r.error_counts, (std::map<std::string, std::uint64_t>{{"invalid url", 4}}));
}

TEST_P(LoadRun, AnswersNoHttpServerCouldGiveFailAsInvalidResponses) {
  // Each kind is the same on every path: a status outside 100-999 is no answer, and a head larger than
  // any client takes is refused alike.
  struct Case {
    std::string name;
    Reply answer;
  };
  const std::vector<Case> cases{
      {"status 000", Reply{"HTTP/1.1 000 OK\r\nContent-Length: 0\r\n\r\n", true}},
      {"1 MB head",
       Reply{"HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\nContent-Length: 0\r\n\r\n",
             true}},
  };
  for (const Case& c : cases) {
    // The loopback HTTP/2 server cannot compress a field that large: it has no such answer to give.
    if (GetParam().wire == Wire::tls_h2 && c.name == "1 MB head") continue;
    expect_every_request_fails_as(c.answer, 4, "invalid response", c.name);
  }
}

TEST_P(LoadRun, HeadsNghttp2RefusesFailAsInvalidResponses) {
  // The client resets such a stream itself; the reset ends the request then, not at its timeout.
  if (GetParam().wire != Wire::tls_h2) GTEST_SKIP() << "an HTTP/2 client's own check";
  for (std::string field : {"X-Bad: a\x01b", "X-Bad: a\nb"}) {
    expect_every_request_fails_as(Reply{"HTTP/1.1 200 OK\r\n" + field + "\r\nContent-Length: 2\r\n\r\nok"},
                                  10, "invalid response", field);
  }
}

TEST_P(LoadRun, Http2BodiesShorterThanTheirLengthFail) {
  // The server's data ends the stream before the length its head gave: the client resets it.
  if (GetParam().wire != Wire::tls_h2) GTEST_SKIP() << "HTTP/2 framing";
  expect_every_request_fails_as(Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, 4,
                                "body truncated", "content-length mismatch");
}

TEST_P(LoadRun, ResponsesThatDidNotArriveWholeFail) {
  // The loopback HTTP/2 server frames whole bodies of its own: it cannot break one.
  if (GetParam().wire == Wire::tls_h2) GTEST_SKIP() << "HTTP/1.1 framing";
  struct Case {
    std::string name;
    Reply answer;
    std::string kind;
  };
  const std::string head = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  const std::vector<Case> cases{
      {"cut off", Reply{head + "Content-Length: 10\r\n\r\nabc", true}, "body truncated"},
      {"missing last chunk", Reply{chunked + "3\r\nabc\r\n", true}, "body truncated"},
      {"bad chunk size", Reply{chunked + "zz\r\nabc\r\n0\r\n\r\n", true}, "invalid chunk"},
      {"still arriving at the timeout", Reply{head + "Content-Length: 10\r\n\r\nabc", false, false, true},
       "timeout"},
  };
  for (const Case& c : cases) {
    // libcurl reports a broken chunk as a failed receive (56), like a connection that closed.
    if (GetParam().route == Route::libcurl && c.kind == "invalid chunk") continue;
    expect_every_request_fails_as(c.answer, 4, c.kind, c.name);
  }
}

TEST_P(LoadRun, UnrequestableUrlsFailEveryRequestAtOnce) {
  auto server = serve([](const SeenRequest&) { return reply(200, "ok"); });
  std::string https = "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/";
  for (const std::string& url : {std::string("not a url"), std::string("example.com/path"),
                                 std::string("ftp://127.0.0.1/"), std::string(""), https}) {
    LoadTestReport r = report(url, 5, 25);
    EXPECT_EQ(r.successful, 0u) << url;
    EXPECT_EQ(r.failed, 25u) << url;
  }
}

TEST_P(LoadRun, ZeroRequestsGiveAReportOfZeros) {
  auto server = serve([](const SeenRequest&) { return reply(200); });
  LoadTestReport r = report(server->url(), 20, 0);
  EXPECT_EQ(r.successful, 0u);
  EXPECT_EQ(r.failed, 0u);
  EXPECT_EQ(r.requests_per_sec, 0.0);
  for (double figure : {r.avg_latency_ms, r.min_latency_ms, r.max_latency_ms, r.p50_ms, r.p90_ms, r.p99_ms})
    EXPECT_EQ(figure, 0.0);
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(server->connections(), 0u);
}

TEST_P(LoadRun, ConcurrencyZeroIsRefused) {
  auto server = serve([](const SeenRequest&) { return reply(200); });
  auto result = run(server->url(), "GET", 0, 10);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Concurrency must be at least 1 virtual user (got 0)");
  EXPECT_EQ(server->connections(), 0u);
}

// The method goes out as given, upper-cased, on every transport: any token, the common ones, WebDAV's,
// PURGE, QUERY and one's own alike. Only POST carries a body unasked (an empty one); HEAD gets its answer
// without a body, however long the Content-Length says it would be.
TEST_P(LoadRun, EveryMethodGoesOutAsGivenAndRequestsAreBare) {
  auto server = serve([](const SeenRequest& s) { return answer(s, 200, "ok"); });
  struct Case {
    std::string method, sent;
  };
  const std::vector<Case> cases{
      {"post", "POST"},
      {"Post", "POST"},
      {"POST", "POST"},
      {"get", "GET"},
      {"put", "PUT"},
      {"DELETE", "DELETE"},
      {"patch", "PATCH"},
      {"head", "HEAD"},
      {"HEAD", "HEAD"},
      {"options", "OPTIONS"},
      {"PROPFIND", "PROPFIND"},
      {"purge", "PURGE"},
      {"QUERY", "QUERY"},
      {"x-Refresh_2", "X-REFRESH_2"},
      {"M!#$%&'*+.^`|~", "M!#$%&'*+.^`|~"},
  };
  for (const Case& c : cases) {
    std::size_t before = server->requests().size();
    LoadTestReport r = report(server->url("/m?q=1"), 1, 3, c.method);
    EXPECT_EQ(r.successful, 3u) << c.method;
    EXPECT_TRUE(r.error_counts.empty()) << c.method;
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), before + 3) << c.method;
    for (std::size_t i = before; i < seen.size(); ++i) {
      const SeenRequest& s = seen[i];
      expect_sent(s, c.sent, {}, c.sent == "POST" ? std::optional<std::string>("") : std::nullopt, c.method);
      EXPECT_EQ(s.target, "/m?q=1") << c.method;
      EXPECT_EQ(s.value("host"), "127.0.0.1:" + std::to_string(server->port())) << c.method;
    }
  }
  // Each answer was read to its end, HEAD's too: one connection carried every request of a run.
  EXPECT_EQ(server->connections(), cases.size());
}

// A method that is not a token would break the request line: the run is refused before anything is sent.
TEST_P(LoadRun, MethodsThatAreNotTokensAreRefused) {
  auto server = serve([](const SeenRequest& s) { return answer(s, 200, "ok"); });
  for (std::string method : {"", " POST", "GE T", "GET\r\nX-Injected: 1", "(GET)", "G\xC3\x89T", "GET/1"}) {
    auto result = run(server->url(), method, 2, 4);
    ASSERT_FALSE(result.has_value()) << method;
    EXPECT_EQ(result.error(), "Cannot load test with the method '" + method +
                                  "': a method is one token of letters, digits and !#$%&'*+-.^_`|~");
  }
  EXPECT_EQ(server->connections(), 0u);
}

// A body goes with any method given one, but HEAD, which asks for the head alone.
TEST_P(LoadRun, HeadersAndBodiesGoWithEveryRequest) {
  auto server = serve([](const SeenRequest& s) { return answer(s, 200, "ok"); });
  // Larger than HTTP/2's first flow-control window and frame size, so the body has to wait for
  // window updates.
  std::string large(200 * 1024, 'b');
  for (std::size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>('a' + i % 26);
  struct Case {
    std::string name, method;
    http::HeaderFields headers;
    std::optional<std::string> body;
    std::string sent;
  };
  const std::vector<Case> cases{
      {"headers", "GET", {{"X-Token", "abc"}, {"accept", "text/plain"}}, std::nullopt, "GET"},
      {"json body", "POST", {{"content-type", "application/json"}}, R"({"a":1})", "POST"},
      {"large body", "POST", {}, large, "POST"},
      {"body with GET", "GET", {}, "q", "GET"},
      {"body with PUT", "put", {{"content-type", "text/plain"}}, "put me", "PUT"},
      {"body with DELETE", "DELETE", {}, "", "DELETE"},
      {"large body with a method of one's own", "Upload", {}, large, "UPLOAD"},
      {"body with HEAD", "HEAD", {{"X-Token", "abc"}}, "dropped", "HEAD"},
  };
  for (const Case& c : cases) {
    std::size_t before = server->requests().size();
    auto result = run_with({.url = server->url("/h"),
                            .method = c.method,
                            .concurrency = 2,
                            .total_requests = 4,
                            .headers = c.headers,
                            .body = c.body,
                            .streams = 2});
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    EXPECT_EQ(result->successful, 4u) << c.name;
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), before + 4) << c.name;
    for (std::size_t i = before; i < seen.size(); ++i)
      expect_sent(seen[i], c.sent, c.headers, c.sent == "HEAD" ? std::nullopt : c.body, c.name);
  }
}

// Each user keeps one connection with one request at a time on it: never more connections, nor requests
// in flight, than users (no more users than requests), however many requests follow one another.
TEST_P(LoadRun, ConnectionsAndRequestsInFlightStayWithinTheConcurrency) {
  struct Case {
    std::string name;
    std::chrono::milliseconds delay;
    std::uint64_t concurrency, total;
    bool exact_connections, exact_in_flight;  // exactly min(concurrency, total), not at most
  };
  const std::vector<Case> cases{
      {"one user runs one request after another", std::chrono::milliseconds(3), 1, 12, true, true},
      {"connections are reused up to the concurrency", std::chrono::milliseconds(1), 3, 90, false, false},
      // More users than the program's shared client keeps idle connections: each user still keeps its own.
      {"connections are kept at high concurrency", std::chrono::milliseconds(20), 100, 300, false, false},
      {"a concurrency above the total puts every request in flight", std::chrono::milliseconds(100), 50, 5,
       false, true},
  };
  for (const Case& c : cases) {
    auto server = serve_after(c.delay);
    LoadTestReport r = report(server->url(), c.concurrency, c.total);
    EXPECT_EQ(r.successful, c.total) << c.name;
    std::size_t users = std::min(c.concurrency, c.total);
    if (c.exact_connections) {
      EXPECT_EQ(server->connections(), users) << c.name;
    } else {
      EXPECT_LE(server->connections(), users) << c.name;
    }
    if (c.exact_in_flight) {
      EXPECT_EQ(server->peak_in_flight(), users) << c.name;
    } else {
      EXPECT_LE(server->peak_in_flight(), users) << c.name;
    }
  }
}

TEST_P(LoadRun, BodiesOfEveryFramingAreDrained) {
  const std::string big(200'000, 'b');
  struct Case {
    std::string name;
    Reply answer;
    bool reusable;
  };
  const std::vector<Case> cases{
      {"content-length", reply(200, big), true},
      {"chunked",
       Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
       true},
      {"chunked-with-trailer",
       Reply{"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n"},
       true},
      {"close-delimited", Reply{"HTTP/1.1 200 OK\r\n\r\n" + big, true}, false},
      {"connection-close", Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", true},
       false},
      {"interim-then-final",
       Reply{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, true},
  };
  for (const Case& c : cases) {
    auto server = serve([&](const SeenRequest&) { return c.answer; });
    LoadTestReport r = report(server->url(), 2, 20);
    EXPECT_EQ(r.successful, 20u) << c.name;
    EXPECT_EQ(server->requests().size(), 20u) << c.name;
    if (c.reusable) {
      EXPECT_LE(server->connections(), 2u) << c.name;
    } else {
      EXPECT_EQ(server->connections(), 20u) << c.name;
    }
  }
}

TEST_P(LoadRun, EachRequestIsJudgedByItsOwnAnswerNotByBytesAfterIt) {
  // A whole second response after the declared body: it answers no request, so it neither decides the
  // outcome nor may the connection be trusted further.
  struct Case {
    std::string first, second;
    std::uint64_t successful;
  };
  const std::vector<Case> cases{
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "HTTP/1.1 500 No\r\nContent-Length: 0\r\n\r\n", 6},
      {"HTTP/1.1 404 No\r\nContent-Length: 2\r\n\r\nno", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0},
      {"HTTP/1.1 204 No Content\r\n\r\n", "HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n", 6},
  };
  for (const Case& c : cases) {
    auto server = serve([&](const SeenRequest&) { return Reply{c.first + c.second}; });
    LoadTestReport r = report(server->url(), 2, 6);
    EXPECT_EQ(r.successful, c.successful) << c.first;
    EXPECT_EQ(server->requests().size(), 6u) << c.first;
  }
}

TEST_P(LoadRun, KeptConnectionClosedByTheServerIsRetriedOnce) {
  // The server closes after each answer without saying so: the next request meets a dead connection.
  auto server = serve([](const SeenRequest&) {
    Reply r = reply(200, "ok");
    r.close = true;
    return r;
  });
  LoadTestReport r = report(server->url(), 1, 10);
  EXPECT_EQ(r.successful, 10u);
  EXPECT_EQ(server->requests().size(), 10u);
}

TEST_P(LoadRun, KeptConnectionClosedWithoutAnAnswerIsRetriedOnce) {
  // Every second request is read and then dropped with its connection, without a byte of answer; the
  // retry goes out on a fresh connection, where it is the first and gets its answer.
  std::atomic<int> count{0};
  auto server = serve([&](const SeenRequest&) {
    return count++ % 2 == 0 ? reply(200, "ok") : Reply{"", true};
  });
  LoadTestReport r = report(server->url(), 1, 8);
  EXPECT_EQ(r.successful, 8u);
  EXPECT_EQ(server->requests().size(), 15u);
}

// A server that answers the first request of each connection and drops the connection on the second, as
// nginx's "return 444" does, may have acted on the dropped one: only a method that may be repeated goes
// again, each time counted; the others, and every method with no_retry, fail. libcurl resends by itself,
// for any method, and tells nobody: it is not in this table.
TEST_P(LoadRun, ResendsAfterADroppedConnectionAreCountedAndOnlyForRepeatableMethods) {
  if (GetParam().route == Route::libcurl) GTEST_SKIP() << "libcurl resends unseen";
  struct Case {
    const char* method;
    bool no_retry;
    std::uint64_t successful;
    std::uint64_t received;
  };
  const Case cases[] = {
      {"GET", false, 8, 15},  {"DELETE", false, 8, 15}, {"POST", false, 4, 8},
      {"PATCH", false, 4, 8}, {"GET", true, 4, 8},
  };
  for (const Case& c : cases) {
    std::atomic<int> count{0};
    auto server = serve([&](const SeenRequest&) {
      return count++ % 2 == 0 ? reply(200, "ok") : Reply{"", true};
    });
    auto result = run_with({.url = server->url(),
                            .method = c.method,
                            .concurrency = 1,
                            .total_requests = 8,
                            .no_retry = c.no_retry});
    ASSERT_TRUE(result.has_value()) << result.error();
    std::string name = std::string(c.method) + (c.no_retry ? " no_retry" : "");
    EXPECT_EQ(result->total_requests, 8u) << name;
    EXPECT_EQ(result->successful, c.successful) << name;
    EXPECT_EQ(result->failed, 8u - c.successful) << name;
    EXPECT_EQ(server->requests().size(), c.received) << name;
    // Every request the server saw beyond the run's own was a counted resend.
    EXPECT_EQ(result->retries, c.received - 8u) << name;
  }
}

TEST_P(LoadRun, MalformedAnswersFail) {
  for (std::string bytes :
       {"garbage\r\n\r\n", "HTTP/1.1 2x0 OK\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: z\r\n\r\n"}) {
    auto server = serve([&](const SeenRequest&) { return Reply{bytes, true}; });
    LoadTestReport r = report(server->url(), 2, 4);
    EXPECT_EQ(r.successful, 0u) << bytes;
  }
}

// As libcurl follows them on every transport: 301, 302 and 303 turn a POST into a GET and drop the body;
// any other method goes on as it is, its body dropped there too, and every method keeps its body on the
// other redirects.
TEST_P(LoadRun, RedirectsAreFollowedWithTheirMethodRules) {
  struct Case {
    int status;
    std::string location, method, final_method;
    std::optional<std::string> body = std::nullopt;
    std::string final_body = "";
  };
  const std::vector<Case> cases{
      {302, "/ok", "GET", "GET"},
      {301, "ok", "GET", "GET"},
      {302, "/ok", "POST", "GET"},
      {303, "/ok", "POST", "GET"},
      {307, "/ok", "POST", "POST"},
      {308, "/ok?x=1", "POST", "POST"},
      {300, "/ok", "GET", "GET"},
      {302, "/ok", "POST", "GET", "sent once"},
      {307, "/ok", "POST", "POST", "sent twice", "sent twice"},
      {303, "/ok", "PUT", "PUT", "sent once"},
      {308, "/ok", "PUT", "PUT", "sent twice", "sent twice"},
      {301, "/ok", "DELETE", "DELETE"},
      {307, "/ok", "PURGE", "PURGE"},
      {303, "/ok", "HEAD", "HEAD"},
      {302, "/ok", "HEAD", "HEAD"},
  };
  for (const Case& c : cases) {
    auto server = serve([&](const SeenRequest& s) {
      if (s.target.find("ok") != std::string::npos) return answer(s, 200, "fine");
      return answer(s, c.status, "moved", {{"Location", c.location}});
    });
    std::string label = std::to_string(c.status) + " " + c.method + (c.body ? " with a body" : "");
    LoadTestReport r = report(server->url("/from/here"), 2, 8, c.method, c.body);
    EXPECT_EQ(r.successful, 8u) << label;
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 16u) << label;
    std::size_t finals = 0;
    for (const SeenRequest& s : seen) {
      if (s.target == "/from/here") {
        EXPECT_EQ(s.method, c.method) << label;
        EXPECT_EQ(s.body, c.body.value_or("")) << label;
      } else {
        ++finals;
        EXPECT_EQ(s.method, c.final_method) << label << " " << s.target;
        EXPECT_EQ(s.body, c.final_body) << label;
      }
    }
    EXPECT_EQ(finals, 8u) << label;
  }
}

TEST_P(LoadRun, RedirectLatencyRunsFromTheFirstRequestToTheFinalHead) {
  auto server = serve([](const SeenRequest& s) {
    Reply r = s.target == "/final" ? reply(200, "ok") : reply(307, "", {{"Location", "/final"}});
    r.delay = std::chrono::milliseconds(25);
    return r;
  });
  LoadTestReport r = report(server->url("/first"), 1, 3);
  EXPECT_EQ(r.successful, 3u);
  // Both answers were held back by the server, so no latency can be shorter than the two delays.
  EXPECT_GE(r.min_latency_ms, 50.0);
}

TEST_P(LoadRun, EndlessRedirectsFailAfterTen) {
  auto server = serve([](const SeenRequest&) { return reply(302, "", {{"Location", "/again"}}); });
  LoadTestReport r = report(server->url("/again"), 2, 4);
  EXPECT_EQ(r.successful, 0u);
  EXPECT_EQ(r.failed, 4u);
  // The request itself and ten redirects, then the client gives up.
  EXPECT_EQ(server->requests().size(), 44u);
}

TEST_P(LoadRun, TargetUrlIsKeptAsGiven) {
  auto server = serve([](const SeenRequest&) { return reply(200); });
  std::string url = (tls() ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(server->port());
  LoadTestReport r = report(url, 1, 1);
  EXPECT_EQ(r.successful, 1u);
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].target, "/");
}

TEST_P(LoadRun, DurationAndCountEndTheRunWhicheverComesFirst) {
  auto server = serve_after(std::chrono::milliseconds(2));
  struct Case {
    std::optional<std::uint64_t> total;  // none: the duration alone bounds the run
    std::chrono::milliseconds duration;
    bool count_ends;
  };
  for (Case c :
       {Case{std::nullopt, std::chrono::milliseconds(300), false},
        Case{1'000'000'000, std::chrono::milliseconds(300), false}, Case{12, std::chrono::hours(1), true}}) {
    std::size_t before = server->requests().size();
    auto result =
        run_with({.url = server->url(), .concurrency = 3, .total_requests = c.total, .duration = c.duration});
    ASSERT_TRUE(result.has_value()) << result.error();
    const LoadTestReport& r = *result;
    EXPECT_EQ(r.successful, r.total_requests);
    // Requests in flight at the end were completed and counted.
    EXPECT_EQ(server->requests().size() - before, r.total_requests);
    if (c.count_ends) {
      EXPECT_EQ(r.total_requests, c.total);
    } else {
      EXPECT_GT(r.total_requests, 0u);
      if (c.total) EXPECT_LT(r.total_requests, *c.total);
      // Dispatching went on until the time was up.
      EXPECT_GE(r.elapsed_secs, 0.3);
    }
    EXPECT_FALSE(r.interrupted);
  }
}

TEST_P(LoadRun, RateSpacesRequestsAndCountsLatencyFromTheScheduledStart) {
  // One user and a server that needs 50 ms per answer cannot keep up with 100 requests a second: request
  // i is due at i*10 ms but can only start at i*50 ms, and its latency shows the wait.
  auto slow = serve_after(std::chrono::milliseconds(50));
  auto behind = run_with({.url = slow->url(), .concurrency = 1, .total_requests = 10, .rate = 100.0});
  ASSERT_TRUE(behind.has_value()) << behind.error();
  EXPECT_EQ(behind->successful, 10u);
  EXPECT_EQ(behind->target_rate, 100.0);
  // The last answer came at least 10 x 50 ms after the start and was due at 90 ms.
  EXPECT_GE(behind->max_latency_ms, 410.0);
  EXPECT_LT(behind->requests_per_sec, 100.0);

  // Enough users for a quick server: the schedule alone sets the pace.
  auto quick = serve([](const SeenRequest&) { return reply(200, "ok"); });
  auto paced = run_with({.url = quick->url(), .concurrency = 4, .total_requests = 10, .rate = 50.0});
  ASSERT_TRUE(paced.has_value()) << paced.error();
  EXPECT_EQ(paced->successful, 10u);
  // The tenth request was due 9/50 s after the start.
  EXPECT_GE(paced->elapsed_secs, 0.18);
}

TEST_P(LoadRun, InterruptStopsDispatchingAndReportsWhatFinished) {
  auto server = serve_after(std::chrono::milliseconds(5));
  std::atomic<bool> interrupt{false};
  std::vector<std::uint64_t> done_seen;
  LoadWatch watch{.on_progress =
                      [&](const LoadProgress& p) {
                        done_seen.push_back(p.done);
                        EXPECT_FALSE(p.total.has_value());
                        EXPECT_LE(p.failed, p.done);
                        if (done_seen.size() == 3) interrupt = true;
                      },
                  .interrupt = &interrupt};
  auto result = runtime::block_on(load::run_load_test_via(
      client_, {.url = server->url(), .concurrency = 2, .total_requests = std::nullopt}, GetParam().route,
      watch));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->interrupted);
  EXPECT_GT(result->total_requests, 0u);
  EXPECT_EQ(result->successful, result->total_requests);
  EXPECT_EQ(server->requests().size(), result->total_requests);
  ASSERT_GE(done_seen.size(), 3u);
  EXPECT_TRUE(std::ranges::is_sorted(done_seen));
}

TEST_P(LoadRun, RateMustBePositive) {
  for (double rate : {0.0, -1.0, std::nan("")}) {
    auto result = run_with({.url = "http://127.0.0.1:9/", .total_requests = 1, .rate = rate});
    EXPECT_FALSE(result.has_value()) << rate;
  }
}

// The request timeout, over every transport at once so that the wait is paid once. A short one given as
// a run's own timeout takes the place of the default, which every transport reads from the same place.
TEST(LoadRunTimeout, ServerThatNeverAnswersFailsEveryRequestAfterTheTimeout) {
  constexpr std::chrono::milliseconds timeout(2'000);
  setenv("SSL_CERT_FILE", testing::test_ca_file().c_str(), 1);
  auto hang = [](const SeenRequest&) {
    Reply r;
    r.hang = true;
    return r;
  };
  LoopbackServer plain(hang), tls(hang, Wire::tls_http1), h2(hang, Wire::tls_h2);
  HttpClient client = build_http_client();
  std::vector<std::future<std::expected<LoadTestReport, std::string>>> runs;
  for (auto [server, route] : {std::pair{&plain, Route::automatic}, std::pair{&plain, Route::libcurl},
                               std::pair{&tls, Route::automatic}, std::pair{&h2, Route::automatic}})
    runs.push_back(asio::co_spawn(runtime::pool(),
                                  load::run_load_test_via(client,
                                                          {.url = server->url(),
                                                           .concurrency = 2,
                                                           .total_requests = 2,
                                                           .transfer = {.total_timeout = timeout}},
                                                          route, LoadWatch{}),
                                  asio::use_future));
  for (auto& run : runs) {
    auto result = run.get();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->successful, 0u);
    EXPECT_EQ(result->failed, 2u);
    EXPECT_GE(result->min_latency_ms, static_cast<double>(timeout.count()));
    EXPECT_EQ(result->error_counts, (std::map<std::string, std::uint64_t>{{"timeout", 2}}));
  }
  EXPECT_EQ(plain.requests().size(), 4u);
  EXPECT_EQ(tls.requests().size(), 2u);
  EXPECT_EQ(h2.requests().size(), 2u);
  unsetenv("SSL_CERT_FILE");
}

// Without a timeout of its own a run gives each request 30 seconds, as the shared client does.
TEST(LoadRunTimeout, DefaultIsThirtySeconds) {
  HttpClient client = build_http_client();
  load::Run run(client, LoadOptions{}, Route::automatic, 1);
  EXPECT_EQ(run.timeout(), std::chrono::seconds(30));
  EXPECT_EQ(http::client_settings(client).total_timeout, std::chrono::seconds(30));
}

}  // namespace
}  // namespace velmora::load
