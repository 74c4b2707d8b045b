// One load-test run: virtual users on the engine's own I/O threads, one per unit of concurrency,
// each looping over the requests left; then the report.
#include "executor/executor.h"
#include "executor/load_engine.h"
#include <velmora/text/unicode_text.h>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>
#include <new>
#include <thread>

namespace velmora::executor {

namespace load {

namespace {

// A handler that throws ends only its own virtual user; the context goes on with the others.
void run_until_done(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
    }
  }
}

// The engine's I/O threads, each running its own io_context, for the length of one run: the caller's
// runtime (and a dashboard served meanwhile) stays free, and no context is shared between threads.
class IoThreads {
 public:
  explicit IoThreads(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      contexts_.push_back(std::make_unique<asio::io_context>(1));
      guards_.push_back(asio::make_work_guard(*contexts_.back()));
    }
    for (auto& context : contexts_) threads_.emplace_back([&io = *context] { run_until_done(io); });
  }
  ~IoThreads() {
    guards_.clear();
    for (auto& thread : threads_) thread.join();
  }
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  asio::io_context& operator[](std::uint64_t i) { return *contexts_[i % contexts_.size()]; }

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
};

// Against a server on the same machine, more client threads than half the cores lose to the
// context switches they cause.
std::size_t io_thread_count(std::uint64_t users) {
  std::size_t wanted = std::max(1u, std::thread::hardware_concurrency() / 2);
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, users));
}

double seconds(Clock::duration elapsed) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (nanos <= 0) return 0.0;
  return static_cast<double>(nanos / 1'000'000'000) + static_cast<double>(nanos % 1'000'000'000) / 1e9;
}

// Runs on the first I/O thread: resolves the host once, starts the users, waits for the last one.
asio::awaitable<Clock::duration> drive(Run& run, IoThreads& threads, std::uint64_t users) {
  auto home = co_await asio::this_coro::executor;
  constexpr auto no_throw = asio::experimental::as_tuple(asio::use_awaitable);
  if (run.target.kind == LoadTarget::Kind::raw) {
    asio::ip::tcp::resolver resolver(home);
    auto [error, results] = co_await resolver.async_resolve(run.target.host, run.target.port, no_throw);
    if (!error)
      for (const auto& entry : results) run.endpoints.push_back(entry.endpoint());
  }

  asio::steady_timer all_ended(home, Clock::time_point::max());
  bool ended = false;
  std::atomic<std::uint64_t> running{users};
  Clock::time_point last_end;
  // Runs where the user ended. It keeps its own copy of `home`: once it has posted, the run may end.
  auto user_ended = [&running, &last_end, &ended, &all_ended, home] {
    if (running.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    last_end = Clock::now();
    asio::post(home, [&ended, &all_ended] {
      ended = true;
      all_ended.cancel();
    });
  };
  auto start = Clock::now();
  for (std::uint64_t u = 0; u < users; ++u) {
    if (run.target.kind == LoadTarget::Kind::raw) {
      start_raw_user(run, threads[u], user_ended);
    } else {
      start_curl_user(run, threads[u], user_ended);
    }
  }
  while (!ended) co_await all_ended.async_wait(no_throw);
  co_return last_end - start;
}

}  // namespace

asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test_via(
    const HttpClient& client, std::string url, std::string method, std::uint64_t concurrency,
    std::uint64_t total_requests, Route route) {
  if (auto refusal = refuse_load_test(concurrency, total_requests)) co_return std::unexpected(*refusal);
  std::uint64_t users = std::min(concurrency, total_requests);
  if (!make_room_for_connections(users))
    co_return std::unexpected(
        fmt::format("Concurrency {} needs more open connections than this process may have", concurrency));
  bool post = text::to_upper(method) == "POST";

  if (total_requests == 0) {
    auto start = Clock::now();
    std::vector<double> none;
    co_return summarize_load_test(std::move(url), 0, 0, 0, seconds(Clock::now() - start), none);
  }

  std::unique_ptr<Run> run;
  try {
    run = std::make_unique<Run>(client, plan_load_target(url, post, route), post, total_requests);
  } catch (const std::bad_alloc&) {
    co_return std::unexpected(fmt::format(
        "Total requests {} need more memory for their results than is available", total_requests));
  }

  Clock::duration elapsed{};
  {
    IoThreads threads(io_thread_count(users));
    elapsed = co_await asio::co_spawn(threads[0], drive(*run, threads, users), asio::use_awaitable);
  }

  std::uint64_t successful = static_cast<std::uint64_t>(std::ranges::count(run->state, std::uint8_t{1}));
  // Requests that never recorded an outcome ended abnormally: failed, without a latency.
  std::vector<double>& latencies = run->latency_ms;
  std::erase_if(latencies, [](double latency) { return std::isnan(latency); });
  co_return summarize_load_test(std::move(url), total_requests, successful, total_requests - successful,
                                seconds(elapsed), latencies);
}

}  // namespace load

asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test(const HttpClient& client,
                                                                          std::string url, std::string method,
                                                                          std::uint64_t concurrency,
                                                                          std::uint64_t total_requests) {
  return load::run_load_test_via(client, std::move(url), std::move(method), concurrency, total_requests,
                                 load::Route::automatic);
}

}  // namespace velmora::executor
