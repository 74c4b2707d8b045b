#pragma once
// The shared HTTP client, one measured request, and the load test engine.
#include <velmora/http/curl_asio.h>
#include <velmora/http/transfer_settings.h>

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::executor {

using HttpClient = http::Client;
using HeaderMap = std::map<std::string, std::string>;

struct ExecutionResult {
  std::uint16_t status = 0;
  std::string status_text;
  double latency_ms = 0.0;
  std::uint64_t body_bytes = 0;
  std::string response_body;  // as text: invalid UTF-8 replaced
  std::map<std::string, std::string> response_headers;
  // The body's bytes as received, kept only when they differ from `response_body` (not valid UTF-8).
  std::optional<std::string> raw_body;
};

// A latency distribution: (microseconds, count) pairs in ascending order of microseconds.
using LatencyHistogram = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct LoadTestReport {
  std::string target_url;
  std::uint64_t total_requests = 0;
  std::uint64_t successful = 0;
  std::uint64_t failed = 0;
  double elapsed_secs = 0.0;
  double requests_per_sec = 0.0;
  double avg_latency_ms = 0.0;
  double min_latency_ms = 0.0;
  double max_latency_ms = 0.0;
  double p50_ms = 0.0;
  double p90_ms = 0.0;
  double p99_ms = 0.0;
  // Details of the run, after the figures above: responses per status code, failures without a response
  // per short error kind ("connect refused", "timeout", …), the exact latency distribution as
  // (microseconds, count) pairs in ascending order, and the protocol spoken ("HTTP/1.1", "HTTP/2").
  std::map<std::uint16_t, std::uint64_t> status_counts;
  std::map<std::string, std::uint64_t> error_counts;
  LatencyHistogram latency_histogram;
  std::string protocol;
  // Only for runs that asked for them: the target rate (requests per second, 0: none), and whether the
  // run was interrupted before its end (the figures then cover the requests that finished).
  double target_rate = 0.0;
  bool interrupted = false;
};

// Live figures of a running load test.
struct LoadProgress {
  std::uint64_t done = 0;    // requests finished
  std::uint64_t failed = 0;  // of those, not 2xx
  std::uint64_t total = 0;   // requests asked for (no_request_limit: bounded by the duration only)
  double elapsed_secs = 0.0;
  double duration_secs = 0.0;  // 0: no duration
  double rate = 0.0;           // requests finished per second since the previous figures
};

// Watching a running load test; both optional.
struct LoadWatch {
  // Called at most 10 times a second, from an engine thread, while the run lasts.
  std::function<void(const LoadProgress&)> on_progress;
  // Once set: dispatch no more, wait at most 2 s for the requests in flight, report what finished.
  // Requests still in flight then end by their own timeouts after the report, on the run's threads,
  // which are freed afterwards; a process about to exit does not wait for them.
  const std::atomic<bool>* interrupt = nullptr;
};

// One client per mode: 30 s total timeout, 90 s pool idle timeout, pooled keep-alive connections,
// at most 10 redirects, HTTP/2 via ALPN, the system trust store, proxies from the environment.
HttpClient build_http_client();

// The phrase of the status table, or "Status" for codes it lacks.
std::string_view status_text(std::uint16_t status);

// Elapsed time truncated to whole microseconds, in milliseconds.
double to_latency_ms(std::chrono::steady_clock::duration elapsed);

// A request that got no usable response: the text shown after "ERROR:" and libcurl's reason for it.
struct RequestFailure {
  std::string message;
  std::string cause;
};

asio::awaitable<std::expected<ExecutionResult, RequestFailure>> execute_request(
    const HttpClient& client, std::string_view method, std::string_view url, const HeaderMap& headers,
    std::optional<std::string_view> body, http::TransferSettings settings);

// Values the engine will not run: concurrency 0, or more concurrency or requests than it can honour.
// Returns the reason, or nothing when the run can go ahead.
std::optional<std::string> refuse_load_test(std::uint64_t concurrency, std::uint64_t total_requests);

// A total that only a duration (or an interrupt) ends.
inline constexpr std::uint64_t no_request_limit = std::numeric_limits<std::uint64_t>::max();

// What one load run asks for.
struct LoadOptions {
  std::string url;
  std::string method = "GET";
  std::uint64_t concurrency = 20;
  std::uint64_t total_requests = 200;
  HeaderMap headers;                // sent with every request; lower-case names replace the defaults
  std::optional<std::string> body;  // sent with every request
  http::TransferSettings transfer;  // timeout, trust
  // With HTTP/2, up to this many virtual users share one connection, each on its own stream; HTTP/1.1
  // connections carry one request at a time whatever it says.
  std::uint64_t streams = 1;
  // Dispatch only until this much time has passed (requests in flight then still count).
  std::optional<std::chrono::milliseconds> duration = std::nullopt;
  // Requests per second for the whole run, started at fixed intervals whether or not earlier ones have
  // finished; latencies then count from each request's scheduled start.
  std::optional<double> rate = std::nullopt;
};

// Fires total_requests requests with at most `concurrency` in flight. Refused values (see above) give
// the refusal text; otherwise always a report.
asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test(const HttpClient& client,
                                                                          LoadOptions options,
                                                                          LoadWatch watch);

// Steps 8-12 of a run: the report's figures from counts, wall time and the latency distribution, which
// the report keeps. The figures are those of the sorted list of every latency in milliseconds: its first
// and last, the mean summed in ascending order, the element at index n×p for each percentile.
LoadTestReport summarize_load_test(std::string target_url, std::uint64_t total_requests,
                                   std::uint64_t successful, std::uint64_t failed, double elapsed_secs,
                                   LatencyHistogram latencies);

}  // namespace velmora::executor
