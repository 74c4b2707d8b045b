#pragma once
// Inside the load test engine: the target plan, one run's state, and what its transports (transport.h)
// record. http:// and https:// go over the engine's own keep-alive connections; everything else through
// libcurl, each I/O thread driving a client of its own.
#include "executor/latency.h"
#include "executor/records.h"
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
inline constexpr auto request_timeout = executor::default_timeout;
inline constexpr long max_redirects = http::default_max_redirects;

// How requests reach the server. `automatic` takes the engine's own connections for http:// and
// https:// targets without a proxy in the environment; `libcurl` sends every request through libcurl.
enum class Route { automatic, libcurl };

// Where every request of a run goes, decided once per run.
struct LoadTarget {
  enum class Kind { invalid, raw, libcurl };
  Kind kind = Kind::invalid;
  std::string url;        // as libcurl serialises it (raw and libcurl kinds)
  bool tls = false;       // raw kind: https
  std::string host;       // raw kind: host name or address to resolve (no IPv6 brackets)
  std::string port;       // raw kind: decimal port
  std::string authority;  // raw kind: the Host header's value, HTTP/2's :authority
  std::string path;       // raw kind: path and query
  // The bytes the engine hands over for each request, the body's one home: for the raw kind the complete
  // HTTP/1.1 request, its head and then the body; for libcurl, which writes the head itself, the body.
  std::string request;
  std::size_t head_size = 0;  // of `request`
  bool with_body = false;     // a body goes with each request, perhaps empty (see plan_load_target)
  // Raw kind over HTTP/2: the run's header fields (lower-case names, "accept" first unless given) and the
  // content-length value ("" when none is sent).
  std::vector<std::pair<std::string, std::string>> fields;
  std::string content_length;

  std::string_view body() const { return std::string_view(request).substr(head_size); }
};

// The request bytes carry the run's method (a token in upper case, sent as it is), headers and body. A body
// goes with a POST, and with any other method given one, but HEAD, which asks for the head alone.
LoadTarget plan_load_target(const LoadOptions& options, Route route);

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
    if (outcome.status >= 100) {
      ++statuses[outcome.status < statuses.size() ? outcome.status : 0];
    } else {
      // A head without a status an HTTP answer can have (000, or none at all) is no answer.
      ++errors[static_cast<std::size_t>(outcome.error == ErrorKind::none ? ErrorKind::invalid_response
                                                                         : outcome.error)];
    }
    protocols |= static_cast<std::uint8_t>(outcome.protocol);
    done.store(done.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (!outcome.ok()) failed.store(failed.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // A request about to be sent again.
  void resent() {
    if (!frozen) ++retries;
  }

  LatencyCounts latencies;
  std::uint64_t retries = 0;
  std::array<std::uint64_t, 1000> statuses{};  // per three-digit status code
  std::array<std::uint64_t, error_kind_count> errors{};
  std::uint8_t protocols = 0;  // Protocol bits
  bool frozen = false;         // set on the owning thread when a run gives up waiting for its users
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> failed{0};
};

// What preparing a run's target finds out once, before the users start.
struct Reach {
  std::vector<asio::ip::tcp::endpoint> endpoints;  // raw kind: the host, resolved
  std::unique_ptr<asio::ssl::context> tls;         // raw kind over TLS: the run's client context
  // Every other kind: one libcurl client per I/O thread, driven on that thread, so that a request never
  // waits for another thread.
  std::vector<http::Client> curl_clients;
};

// One run: what every request is, derived once from the options, and the state its virtual users share.
// Users take requests from a counter and record each outcome in the tally of their I/O thread; a request
// taken but never recorded ended abnormally (failed, no latency). Requests start at once (closed model),
// or at fixed intervals from the run's start (open model, with a rate): the latency then counts from the
// scheduled start, however late a user picked the request up.
class Run {
 public:
  // `options` as run_load_test_via reads them: the method upper-cased, header names lower-cased.
  Run(http::Client client, const LoadOptions& options, Route route, std::size_t threads);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The program's client, which continues the redirects met on the engine's own connections.
  const http::Client& client() const { return client_; }
  const LoadTarget& target() const { return target_; }
  const http::HeaderFields& headers() const { return headers_; }  // lower-case names
  const http::TransferSettings& transfer() const { return transfer_; }
  const std::string& method() const { return method_; }
  std::optional<std::uint64_t> total() const { return total_; }  // none: the duration bounds the run
  double rate() const { return rate_; }               // requests per second; 0: as fast as the users go
  std::uint64_t streams() const { return streams_; }  // HTTP/2: virtual users sharing one connection
  std::optional<std::chrono::milliseconds> duration() const { return duration_; }
  Clock::duration timeout() const { return timeout_; }  // the total time one request may take
  // Whether a request a reused connection lost unanswered may go once more: the server may have acted on
  // it, so only for methods that may be repeated, and not when the run says no.
  bool resends() const { return resends_; }
  bool no_retry() const { return no_retry_; }  // not even a request the server says it left untouched

  // Set once by preparing the target, before the users start.
  void reached(Reach reach) { reach_ = std::move(reach); }
  const std::vector<asio::ip::tcp::endpoint>& endpoints() const { return reach_.endpoints; }
  SSL_CTX* tls_context() const { return reach_.tls->native_handle(); }
  const http::Client& curl_client(std::size_t thread) const { return reach_.curl_clients[thread]; }
  // Called on `thread` once the run is over there: users still in flight keep the client they hold.
  void release_curl_client(std::size_t thread) {
    if (thread < reach_.curl_clients.size()) reach_.curl_clients[thread].reset();
  }

  // Starts the clock; with a duration, no request starts from `duration` on.
  void begin(Clock::time_point now) {
    start_ = now;
    if (duration_) end_ = now + *duration_;
  }
  Clock::time_point start() const { return start_; }
  Clock::time_point end() const { return end_; }

  // The start of the next request, taken now: nothing when none is left, or when it would start past the
  // run's end (it is then not sent, and the run stops dispatching).
  std::optional<Clock::time_point> take(Clock::time_point now) {
    if (stopping_.load(std::memory_order_relaxed)) return std::nullopt;
    std::uint64_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (total_ && index >= *total_) return std::nullopt;
    Clock::time_point at = rate_ > 0.0 ? scheduled(index) : now;
    if (at < end_) return at;
    skipped_.fetch_add(1, std::memory_order_relaxed);
    stop();
    return std::nullopt;
  }
  // Dispatch no more requests.
  void stop() { stopping_.store(true, std::memory_order_relaxed); }
  // How many requests were sent.
  std::uint64_t taken() const {
    std::uint64_t next = next_.load(std::memory_order_relaxed);
    return (total_ ? std::min(next, *total_) : next) - skipped_.load(std::memory_order_relaxed);
  }

  Tally& tally(std::size_t thread) { return tallies_[thread]; }
  const std::vector<Tally>& tallies() const { return tallies_; }

 private:
  Clock::time_point scheduled(std::uint64_t index) const {
    return start_ + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<long double>(static_cast<long double>(index) / rate_));
  }

  const http::Client client_;
  const http::HeaderFields headers_;
  const http::TransferSettings transfer_;
  const std::string method_;
  const LoadTarget target_;
  const std::optional<std::uint64_t> total_;
  const double rate_;
  const std::uint64_t streams_;
  const std::optional<std::chrono::milliseconds> duration_;
  const Clock::duration timeout_;
  const bool no_retry_;
  const bool resends_;
  Reach reach_;

  Clock::time_point start_;
  Clock::time_point end_ = Clock::time_point::max();
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> skipped_{0};  // taken, but past the end
  std::atomic<std::uint64_t> next_{0};
  std::vector<Tally> tallies_;  // one per I/O thread
};

// A redirect met on the raw path, continued by libcurl from `location` (relative to the run's URL);
// the latency still counts from the original request's start.
class RedirectFollower {
 public:
  RedirectFollower();
  ~RedirectFollower();
  RedirectFollower(const RedirectFollower&) = delete;
  RedirectFollower& operator=(const RedirectFollower&) = delete;
  asio::awaitable<Outcome> follow(const Run& run, std::string location, unsigned status,
                                  Clock::time_point start);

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
