#pragma once
// The plain records of a load run, what it is asked, how it is watched and what it reports, free of Asio
// and libcurl so that renderings, outputs and interfaces can hold them without either.
#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::load {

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
  // Requests sent again after a reused connection died before answering them (each also counted once
  // among the totals above).
  std::uint64_t retries = 0;
};

// Live figures of a running load test.
struct LoadProgress {
  std::uint64_t done = 0;              // requests finished
  std::uint64_t failed = 0;            // of those, not 2xx
  std::optional<std::uint64_t> total;  // requests asked for; none: bounded by the duration only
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

// What a run asks for when its caller does not say; the help texts and tool descriptions state these. A
// request's timeout is the client's, executor::default_timeout.
inline constexpr std::string_view default_method = "GET";
inline constexpr std::uint64_t default_concurrency = 20;
inline constexpr std::uint64_t default_total_requests = 200;

// What one load run asks for.
struct LoadOptions {
  std::string url;
  std::string method = std::string(default_method);
  std::uint64_t concurrency = default_concurrency;
  // None: only the duration (or an interrupt) ends the run.
  std::optional<std::uint64_t> total_requests = default_total_requests;
  http::HeaderFields headers;       // sent with every request; lower-case names replace the defaults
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
  // I/O threads driving the users; none: half the processors this process may use (at least 1). Never
  // more than the users.
  std::optional<std::uint64_t> threads = std::nullopt;
  // A request a reused connection lost before its answer fails instead of going once more.
  bool no_retry = false;
};

}  // namespace velmora::load
