#pragma once
// Inside the load test engine: one run's shared state, the target plan, and the two ways of sending
// requests (raw keep-alive sockets for plain http://, the shared libcurl client for everything else).
#include "executor/executor.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::executor::load {

using Clock = std::chrono::steady_clock;

// Bounds of one run: result slots for every request (9 bytes each) and one socket per virtual user;
// 20,000 users stay below the ~28,000 ephemeral ports that one client address has towards one server.
inline constexpr std::uint64_t max_total_requests = 100'000'000;
inline constexpr std::uint64_t max_virtual_users = 20'000;

// The client's total timeout, which the raw-socket path applies itself.
inline constexpr auto request_timeout = std::chrono::seconds(30);
inline constexpr long max_redirects = 10;

// How requests reach the server. `automatic` takes raw sockets for plain http:// targets without a
// proxy in the environment; `libcurl` sends every request through the shared client.
enum class Route { automatic, libcurl };

// Where every request of a run goes, decided once per run.
struct LoadTarget {
  enum class Kind { invalid, raw, libcurl };
  Kind kind = Kind::invalid;
  std::string url;      // as libcurl serialises it (raw and libcurl kinds)
  std::string host;     // raw kind: host name or address to resolve (no IPv6 brackets)
  std::string port;     // raw kind: decimal port
  std::string request;  // raw kind: the complete request bytes
};

LoadTarget plan_load_target(std::string_view url, bool post, Route route);

// The outcome of one request: 2xx or not, and the latency up to the final response head.
struct Outcome {
  bool ok = false;
  double latency_ms = 0.0;
};

inline Outcome failed_since(Clock::time_point start) {
  return {false, to_latency_ms(Clock::now() - start)};
}

// One run's shared state. Virtual users take request numbers from a counter and write each outcome
// into the slot of its number, so no lock is needed; a slot never written is a request that ended
// abnormally (failed, no latency).
struct Run {
  Run(HttpClient c, LoadTarget t, bool p, std::uint64_t n)
      : client(std::move(c)),
        target(std::move(t)),
        post(p),
        total(n),
        latency_ms(n, std::nan("")),
        state(n, 0) {}

  bool take(std::uint64_t& index) {
    index = next.fetch_add(1, std::memory_order_relaxed);
    return index < total;
  }
  void record(std::uint64_t index, Outcome outcome) {
    latency_ms[index] = outcome.latency_ms;
    state[index] = outcome.ok ? 1 : 2;
  }

  HttpClient client;
  LoadTarget target;
  bool post = false;
  std::uint64_t total = 0;
  std::vector<double> latency_ms;
  std::vector<std::uint8_t> state;                 // 0 never recorded, 1 success, 2 failure
  std::vector<asio::ip::tcp::endpoint> endpoints;  // raw kind, resolved once per run
  std::atomic<std::uint64_t> next{0};
};

// Starts one virtual user on `io`: it takes requests until none is left, then calls `on_end` there.
// The raw path keeps one keep-alive connection; the libcurl path reuses one easy handle.
void start_raw_user(Run& run, asio::io_context& io, std::function<void()> on_end);
void start_curl_user(Run& run, asio::io_context& io, std::function<void()> on_end);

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
asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test_via(
    const HttpClient& client, std::string url, std::string method, std::uint64_t concurrency,
    std::uint64_t total_requests, Route route);

}  // namespace velmora::executor::load
