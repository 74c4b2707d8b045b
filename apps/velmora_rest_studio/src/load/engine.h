#pragma once
// Inside the load test engine: one run's shared state, the target plan, and the ways of sending requests
// (the engine's own keep-alive connections for http:// and https://, the shared libcurl client for
// everything else).
#include "executor/latency.h"
#include "load/errors.h"
#include "load/latency_histogram.h"
#include "load/load.h"
#include "load/records.h"

#include <algorithm>
#include <array>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::load {

using Clock = std::chrono::steady_clock;

// Bound of one run: one socket per virtual user, and 20,000 users stay below the ~28,000 ephemeral ports
// that one client address has towards one server. The results take memory per distinct latency, not per
// request, so the number of requests needs no bound.
inline constexpr std::uint64_t max_virtual_users = 20'000;

// The client's total timeout, which the raw-socket path applies itself, unless a run asks for another.
inline constexpr auto request_timeout = std::chrono::seconds(30);
inline constexpr long max_redirects = 10;

// How requests reach the server. `automatic` takes the engine's own connections for http:// and
// https:// targets without a proxy in the environment; `libcurl` sends every request through the
// shared client.
enum class Route { automatic, libcurl };

// Where every request of a run goes, decided once per run.
struct LoadTarget {
  enum class Kind { invalid, raw, libcurl };
  Kind kind = Kind::invalid;
  std::string url;        // as libcurl serialises it (raw and libcurl kinds)
  bool tls = false;       // raw kind: https
  std::string host;       // raw kind: host name or address to resolve (no IPv6 brackets)
  std::string port;       // raw kind: decimal port
  std::string request;    // raw kind: the complete HTTP/1.1 request bytes
  std::string authority;  // raw kind: the Host header's value, HTTP/2's :authority
  std::string path;       // raw kind: path and query
  // Raw kind over HTTP/2: the run's header fields (lower-case names, "accept" first unless given), the
  // content-length value ("" when none is sent) and the body.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string content_length;
  std::string body;
};

// The request bytes carry the run's headers and body.
LoadTarget plan_load_target(const LoadOptions& options, bool post, Route route);

// The HTTP version of a response, as a bit of the set of versions a run has seen.
enum class Protocol : std::uint8_t { none = 0, http1_0 = 1, http1_1 = 2, http2 = 4, http3 = 8 };

// The outcome of one request: the final response's status (0: none came, then `error` says why), its
// protocol, and the latency up to the final response head.
struct Outcome {
  std::uint16_t status = 0;
  ErrorKind error = ErrorKind::none;
  Protocol protocol = Protocol::none;
  std::uint64_t latency_us = 0;

  bool ok() const { return status >= 200 && status < 300; }
};

inline Outcome failed_since(Clock::time_point start, ErrorKind error) {
  return {.status = 0,
          .error = error,
          .protocol = Protocol::none,
          .latency_us = executor::to_latency_us(Clock::now() - start)};
}

// What the users of one I/O thread have recorded: written by that thread only, without a lock, and merged
// when the run is over. The two running totals are read by other threads for progress.
struct alignas(64) Tally {
  void record(const Outcome& outcome) {
    if (frozen) return;
    latencies.add(outcome.latency_us);
    if (outcome.status != 0) {
      ++statuses[outcome.status < statuses.size() ? outcome.status : 0];
    } else {
      ++errors[static_cast<std::size_t>(outcome.error)];
    }
    protocols |= static_cast<std::uint8_t>(outcome.protocol);
    done.store(done.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (!outcome.ok()) failed.store(failed.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  LatencyCounts latencies;
  std::array<std::uint64_t, 1000> statuses{};  // per three-digit status code
  std::array<std::uint64_t, error_kind_count> errors{};
  std::uint8_t protocols = 0;  // Protocol bits
  bool frozen = false;         // set on the owning thread when a run gives up waiting for its users
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> failed{0};
};

// One run's shared state. Virtual users take request numbers from a counter and record each outcome in
// the tally of their I/O thread; a request taken but never recorded ended abnormally (failed, no latency).
// Requests start at once (closed model), or at fixed intervals from the run's start (open model, with a
// rate): the latency then counts from the scheduled start, however late a user picked the request up.
struct Run {
  Run(http::Client c, LoadTarget t, bool p, std::uint64_t n, std::size_t threads)
      : client(std::move(c)), target(std::move(t)), post(p), total(n), tallies(threads) {}

  // The total time one request may take.
  Clock::duration timeout() const {
    if (options.transfer.total_timeout.count() > 0) return options.transfer.total_timeout;
    return request_timeout;
  }

  bool take(std::uint64_t& index) {
    if (stopping.load(std::memory_order_relaxed)) return false;
    index = next.fetch_add(1, std::memory_order_relaxed);
    return index < total;
  }
  // When request `index` starts; nothing when that is past the run's end (it is then not sent, and the
  // run stops dispatching).
  std::optional<Clock::time_point> start_of(std::uint64_t index, Clock::time_point now) {
    Clock::time_point at = rate > 0.0 ? scheduled(index) : now;
    if (at < end) return at;
    skipped.fetch_add(1, std::memory_order_relaxed);
    stopping.store(true, std::memory_order_relaxed);
    return std::nullopt;
  }
  Clock::time_point scheduled(std::uint64_t index) const {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<long double>(static_cast<long double>(index) / rate));
  }
  // How many requests were sent.
  std::uint64_t taken() const {
    return std::min(next.load(std::memory_order_relaxed), total) - skipped.load(std::memory_order_relaxed);
  }

  http::Client client;
  LoadTarget target;
  bool post = false;
  std::uint64_t total = 0;
  LoadOptions options;                               // headers, body and transfer settings of every request
  double rate = 0.0;                                 // requests per second; 0: as fast as the users go
  Clock::time_point start;                           // set before the first user starts
  Clock::time_point end = Clock::time_point::max();  // no request starts at or after it
  std::atomic<bool> stopping{false};                 // dispatch no more requests
  std::atomic<std::uint64_t> skipped{0};             // taken, but past the end
  std::vector<Tally> tallies;                        // one per I/O thread
  std::vector<asio::ip::tcp::endpoint> endpoints;    // raw kind, resolved once per run
  std::shared_ptr<asio::ssl::context> tls_context;   // raw kind over TLS
  std::uint64_t streams = 1;                         // HTTP/2: virtual users sharing one connection
  std::atomic<std::uint64_t> next{0};
};

// Starts one virtual user on `io`: it takes requests until none is left, then calls `on_end` there.
// The raw path keeps one keep-alive connection; the libcurl path reuses one easy handle.
// Outcomes go to `tally`, which belongs to the thread running `io`.
void start_raw_user(Run& run, asio::io_context& io, Tally& tally, std::function<void()> on_end);
void start_curl_user(Run& run, asio::io_context& io, Tally& tally, std::function<void()> on_end);

// A redirect met on the raw path, continued by libcurl from `location` (relative to the run's URL);
// the latency still counts from the original request's start.
class RedirectFollower {
 public:
  RedirectFollower();
  ~RedirectFollower();
  RedirectFollower(const RedirectFollower&) = delete;
  RedirectFollower& operator=(const RedirectFollower&) = delete;
  asio::awaitable<Outcome> follow(Run& run, std::string location, unsigned status, Clock::time_point start);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // created at the first redirect
};

// Raises the soft file-descriptor limit when `users` sockets would not fit; false when they cannot.
bool make_room_for_connections(std::uint64_t users);

// run_load_test with an explicit route (tests compare both routes against the same server).
asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test_via(const http::Client& client,
                                                                              LoadOptions options,
                                                                              Route route, LoadWatch watch);

}  // namespace velmora::load
