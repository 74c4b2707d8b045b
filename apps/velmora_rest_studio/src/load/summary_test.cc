// The report's figures, the values a run refuses, and where a run's requests go.
#include "load/engine.h"
#include "load/load.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::load {
namespace {

// Latencies in milliseconds, as whole microseconds.
LatencyHistogram histogram_of(const std::vector<double>& latencies_ms) {
  std::map<std::uint64_t, std::uint64_t> counts;
  for (double ms : latencies_ms) ++counts[static_cast<std::uint64_t>(std::llround(ms * 1000.0))];
  return {counts.begin(), counts.end()};
}

LoadTestReport summary_of(const std::vector<double>& latencies, double elapsed = 2.0) {
  auto n = static_cast<std::uint64_t>(latencies.size());
  return summarize_load_test("http://x/", n, n, 0, elapsed, histogram_of(latencies));
}

TEST(LoadSummary, RepeatedSumIsEveryAdditionInTurn) {
  // Start sums and values of every kind: exact ones, ties of the spacing, thirds, sums far above the value.
  const double sums[] = {0.0, 1.0, 0.1, 1e6 + 0.5, 3.0 * 1024 * 1024 * 1024, 4503599627370495.0};
  const double values[] = {0.0, 0.001, 0.5, 1.0 / 3.0, 0.25 + 0x1p-50, 12.345, 1e-10, 0x1p-53};
  const std::uint64_t counts[] = {0, 1, 2, 3, 4, 7, 100, 4097, 300000};
  for (double start : sums)
    for (double value : values)
      for (std::uint64_t count : counts) {
        double one_at_a_time = start;
        for (std::uint64_t i = 0; i < count; ++i) one_at_a_time += value;
        EXPECT_EQ(repeated_sum(start, value, count), one_at_a_time)
            << start << " + " << value << " x " << count;
      }
  // A count no run could send, as a damaged report might hold, is summed in a few steps all the same.
  double huge = repeated_sum(0.0, 1.5, std::uint64_t{1} << 62);
  EXPECT_TRUE(std::isfinite(huge));
  EXPECT_GE(huge, 0x1p53);
}

TEST(LoadSummary, TenLatenciesOneToTen) {
  // Given out of order: the summary sorts them.
  LoadTestReport r = summary_of({7, 3, 10, 1, 5, 2, 9, 4, 8, 6});
  EXPECT_EQ(r.min_latency_ms, 1.0);
  EXPECT_EQ(r.max_latency_ms, 10.0);
  EXPECT_EQ(r.avg_latency_ms, 5.5);
  EXPECT_EQ(r.p50_ms, 6.0);
  EXPECT_EQ(r.p90_ms, 10.0);
  EXPECT_EQ(r.p99_ms, 10.0);
  EXPECT_EQ(r.requests_per_sec, 5.0);
}

TEST(LoadSummary, PercentileIndexIsCountTimesFractionTruncated) {
  struct Case {
    std::size_t n;
    std::size_t p50, p90, p99;
  };
  for (Case c : {Case{1, 0, 0, 0}, Case{2, 1, 1, 1}, Case{10, 5, 9, 9}, Case{100, 50, 90, 99},
                 Case{200, 100, 180, 198}, Case{7, 3, 6, 6}}) {
    // Latency i + 1 at index i, so each figure names the index it was taken from.
    std::vector<double> latencies;
    for (std::size_t i = 0; i < c.n; ++i) latencies.push_back(static_cast<double>(i + 1));
    LoadTestReport r = summary_of(latencies);
    EXPECT_EQ(r.p50_ms, static_cast<double>(c.p50 + 1)) << "n = " << c.n;
    EXPECT_EQ(r.p90_ms, static_cast<double>(c.p90 + 1)) << "n = " << c.n;
    EXPECT_EQ(r.p99_ms, static_cast<double>(c.p99 + 1)) << "n = " << c.n;
  }
}

TEST(LoadSummary, SingleLatencyIsEveryFigure) {
  LoadTestReport r = summary_of({4.25});
  for (double figure : {r.min_latency_ms, r.max_latency_ms, r.avg_latency_ms, r.p50_ms, r.p90_ms, r.p99_ms})
    EXPECT_EQ(figure, 4.25);
}

TEST(LoadSummary, NoLatenciesAndNoTime) {
  LoadTestReport r = summarize_load_test("http://x", 0, 0, 0, 0.0, {});
  EXPECT_EQ(r.target_url, "http://x");
  EXPECT_EQ(r.elapsed_secs, 0.0);
  EXPECT_EQ(r.requests_per_sec, 0.0);
  for (double figure : {r.min_latency_ms, r.max_latency_ms, r.avg_latency_ms, r.p50_ms, r.p90_ms, r.p99_ms})
    EXPECT_EQ(figure, 0.0);
}

TEST(LoadSummary, CountsAndThroughputIncludeFailures) {
  LoadTestReport r = summarize_load_test("u", 5, 1, 4, 0.5, histogram_of({1.0, 2.0, 3.0, 4.0}));
  EXPECT_EQ(r.total_requests, 5u);
  EXPECT_EQ(r.successful, 1u);
  EXPECT_EQ(r.failed, 4u);
  EXPECT_EQ(r.requests_per_sec, 10.0);
  EXPECT_EQ(r.avg_latency_ms, 2.5);
}

TEST(LoadRefusal, RefusedAndAcceptedValues) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  struct Case {
    std::uint64_t concurrency, total;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases{
      {0, 10, "Concurrency must be at least 1 virtual user (got 0)"},
      {0, 0, "Concurrency must be at least 1 virtual user (got 0)"},
      {1, 0, ""},
      {20, 200, ""},
      // More users than requests are never started, so a huge concurrency with few requests runs.
      {UINT64_MAX, 200, ""},
      // Any number of requests: the results do not grow with it.
      {1, 100'000'000, ""},
      {1, 100'000'001, ""},
      {1, UINT64_MAX, ""},
      {20'001, 1'000'000, "Concurrency 20001 exceeds the limit of 20000 virtual users per load test"},
      {UINT64_MAX, 100'000'000,
       "Concurrency 18446744073709551615 exceeds the limit of 20000 virtual users per load test"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refuse_load_test(c.concurrency, c.total).value_or(""), c.refusal)
        << c.concurrency << " x " << c.total;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 20'064) {
    auto refusal = refuse_load_test(20'000, 20'000);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal,
              fmt::format("Concurrency 20000 needs 20064 open files (20000 connections and 64 for the "
                          "program itself), but this system allows only {} open files",
                          limit.rlim_max));
  }
}

using load::LoadTarget;
using load::plan_load_target;
using load::Route;

TEST(LoadTarget, HttpAndHttpsGoRawWithTheRequestPrepared) {
  struct Case {
    std::string url;
    bool post;
    std::string host, port, request;
  };
  const std::vector<Case> cases{
      {"http://127.0.0.1:8080/a/b?x=1&y=2", false, "127.0.0.1", "8080",
       "GET /a/b?x=1&y=2 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\naccept: */*\r\n\r\n"},
      {"http://example.com", false, "example.com", "80",
       "GET / HTTP/1.1\r\nHost: example.com\r\naccept: */*\r\n\r\n"},
      {"http://example.com:80/x#part", false, "example.com", "80",
       "GET /x HTTP/1.1\r\nHost: example.com\r\naccept: */*\r\n\r\n"},
      {"HTTP://example.com/./a/../b", false, "example.com", "80",
       "GET /b HTTP/1.1\r\nHost: example.com\r\naccept: */*\r\n\r\n"},
      {"http://[::1]:9000/", false, "::1", "9000",
       "GET / HTTP/1.1\r\nHost: [::1]:9000\r\naccept: */*\r\n\r\n"},
      {"http://h:81/p", true, "h", "81",
       "POST /p HTTP/1.1\r\nHost: h:81\r\naccept: */*\r\nContent-Length: 0\r\n\r\n"},
      {"https://example.com/s", false, "example.com", "443",
       "GET /s HTTP/1.1\r\nHost: example.com\r\naccept: */*\r\n\r\n"},
      {"https://example.com:80/s", false, "example.com", "80",
       "GET /s HTTP/1.1\r\nHost: example.com:80\r\naccept: */*\r\n\r\n"},
  };
  for (const Case& c : cases) {
    LoadTarget t = plan_load_target({.url = c.url, .method = c.post ? "POST" : "GET"}, Route::automatic);
    EXPECT_EQ(t.kind, LoadTarget::Kind::raw) << c.url;
    EXPECT_EQ(t.host, c.host) << c.url;
    EXPECT_EQ(t.port, c.port) << c.url;
    EXPECT_EQ(t.request, c.request) << c.url;
    EXPECT_EQ(t.tls, c.url.starts_with("https")) << c.url;
  }
}

// The method as run_load_test_via passes it on (an upper-cased token) starts the request line; a body goes
// with POST, empty unless given, and with any other method given one, but HEAD, which asks for a head.
TEST(LoadTarget, TheRequestCarriesItsMethodAndABodyForEveryMethodButHead) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string length, sent;  // the Content-Length field ("" for none) and the body sent
  };
  const std::vector<Case> cases{
      {"GET", std::nullopt, "", ""},   {"GET", "", "0", ""},          {"POST", std::nullopt, "0", ""},
      {"POST", "{}", "2", "{}"},       {"PUT", std::nullopt, "", ""}, {"PATCH", "ab", "2", "ab"},
      {"PURGE", std::nullopt, "", ""}, {"X-MINE_2", "c", "1", "c"},   {"HEAD", std::nullopt, "", ""},
      {"HEAD", "dropped", "", ""},
  };
  for (const Case& c : cases) {
    LoadTarget t =
        plan_load_target({.url = "http://h/p", .method = c.method, .body = c.body}, Route::automatic);
    std::string framing = c.length.empty() ? "" : "Content-Length: " + c.length + "\r\n";
    EXPECT_EQ(t.request, c.method + " /p HTTP/1.1\r\nHost: h\r\naccept: */*\r\n" + framing + "\r\n" + c.sent)
        << c.method;
    EXPECT_EQ(t.body(), c.sent) << c.method;
    EXPECT_EQ(t.with_body, !c.length.empty()) << c.method;
  }
}

TEST(LoadTarget, EverythingElseGoesThroughLibcurlOrFails) {
  struct Case {
    std::string url;
    LoadTarget::Kind kind;
  };
  const std::vector<Case> cases{
      {"http://user:secret@example.com/", LoadTarget::Kind::libcurl},
      {"http://example.com/a b", LoadTarget::Kind::libcurl},
      {"http://example.com/caf\xC3\xA9", LoadTarget::Kind::libcurl},
      {"not a url", LoadTarget::Kind::invalid},
      {"example.com/path", LoadTarget::Kind::invalid},
      {"ftp://example.com/", LoadTarget::Kind::invalid},
      {"", LoadTarget::Kind::invalid},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plan_load_target({.url = c.url}, Route::automatic).kind, c.kind) << c.url;
  EXPECT_EQ(plan_load_target({.url = "http://127.0.0.1/"}, Route::libcurl).kind, LoadTarget::Kind::libcurl);
}

TEST(LoadTarget, AProxyForTheSchemeInTheEnvironmentMeansLibcurl) {
  struct Case {
    const char* name;
    bool for_http, for_https;
  };
  for (Case c :
       {Case{"http_proxy", true, false}, Case{"HTTP_PROXY", true, false}, Case{"https_proxy", false, true},
        Case{"HTTPS_PROXY", false, true}, Case{"all_proxy", true, true}, Case{"ALL_PROXY", true, true}}) {
    ASSERT_EQ(std::getenv(c.name), nullptr) << "tests expect no proxy settings";
    setenv(c.name, "http://127.0.0.1:9", 1);
    for (auto [url, proxied] :
         {std::pair{"http://127.0.0.1/", c.for_http}, std::pair{"https://127.0.0.1/", c.for_https}})
      EXPECT_EQ(plan_load_target({.url = url}, Route::automatic).kind,
                proxied ? LoadTarget::Kind::libcurl : LoadTarget::Kind::raw)
          << c.name << " " << url;
    unsetenv(c.name);
  }
}

}  // namespace
}  // namespace velmora::load
