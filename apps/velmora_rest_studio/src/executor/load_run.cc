// One load-test run: virtual users on the engine's own I/O threads, one per unit of concurrency,
// each looping over the requests left; then the report.
#include <velmora/http/header_fields.h>
#include <velmora/text/unicode_text.h>
#include "executor/executor.h"
#include "executor/load_connection.h"
#include "executor/load_engine.h"

#include <fmt/format.h>
#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

namespace velmora::executor {

namespace load {

namespace {

using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;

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

  std::size_t size() const { return contexts_.size(); }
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

std::string protocol_text(std::uint8_t seen) {
  std::string text;
  for (auto [bit, name] : {std::pair{Protocol::http1_0, "HTTP/1.0"}, std::pair{Protocol::http1_1, "HTTP/1.1"},
                           std::pair{Protocol::http2, "HTTP/2"}, std::pair{Protocol::http3, "HTTP/3"}}) {
    if ((seen & static_cast<std::uint8_t>(bit)) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// The report of a finished run from its threads' tallies. Requests taken but never recorded ended
// abnormally: they count as failed, without a latency, under "other".
LoadTestReport report_of(const Run& run, std::string url, double elapsed_secs) {
  std::vector<const LatencyCounts*> latencies;
  std::map<std::uint16_t, std::uint64_t> statuses;
  std::map<std::string, std::uint64_t> errors;
  std::uint64_t successful = 0;
  std::uint64_t recorded = 0;
  std::uint8_t protocols = 0;
  for (const Tally& tally : run.tallies) {
    latencies.push_back(&tally.latencies);
    for (std::size_t status = 0; status < tally.statuses.size(); ++status) {
      if (tally.statuses[status] == 0) continue;
      statuses[static_cast<std::uint16_t>(status)] += tally.statuses[status];
      if (status >= 200 && status < 300) successful += tally.statuses[status];
    }
    for (std::size_t kind = 0; kind < tally.errors.size(); ++kind)
      if (tally.errors[kind] != 0)
        errors[std::string(error_kind_text(ErrorKind(kind)))] += tally.errors[kind];
    recorded += tally.done.load(std::memory_order_relaxed);
    protocols |= tally.protocols;
  }
  std::uint64_t total = run.taken();
  if (total > recorded) errors[std::string(error_kind_text(ErrorKind::other))] += total - recorded;
  LoadTestReport report = summarize_load_test(std::move(url), total, successful, total - successful,
                                              elapsed_secs, LatencyCounts::merged(latencies));
  report.status_counts = std::move(statuses);
  report.error_counts = std::move(errors);
  report.protocol = protocol_text(protocols);
  return report;
}

// The first connection of an https:// run, opened before the users start: the protocol the server
// settles on with ALPN decides how the users share connections. Its failure is left to the users, who
// each meet it again and record it.
asio::awaitable<std::optional<TlsStream>> open_first_connection(Run& run, asio::io_context& io) {
  std::optional<TlsStream> stream;
  Timer deadline(io.get_executor(), Clock::now() + request_timeout);
  bool opening = true;
  deadline.async_wait([&opening, &stream](const asio::error_code& error) {
    asio::error_code ignored;
    if (!error && opening && stream) lowest_socket(*stream).close(ignored);
  });
  ErrorKind failure = co_await open_connection(run, io.get_executor(), stream, nullptr);
  opening = false;
  deadline.cancel();
  if (failure != ErrorKind::none) stream.reset();
  co_return stream;
}

// Runs on the first I/O thread: resolves the host once, starts the users, waits for the last one.
asio::awaitable<Clock::duration> drive(Run& run, IoThreads& threads, std::uint64_t users) {
  auto home = co_await asio::this_coro::executor;
  constexpr auto no_throw = asio::experimental::as_tuple(asio::use_awaitable);
  std::optional<TlsStream> first;
  bool h2 = false;
  if (run.target.kind == LoadTarget::Kind::raw) {
    asio::ip::tcp::resolver resolver(home);
    auto [error, results] = co_await resolver.async_resolve(run.target.host, run.target.port, no_throw);
    if (!error)
      for (const auto& entry : results) run.endpoints.push_back(entry.endpoint());
    if (run.target.tls) {
      run.tls_context = make_tls_context();
      first = co_await open_first_connection(run, threads[0]);
      h2 = first && negotiated_protocol(first->native_handle()) == "h2";
    }
  }
  // With HTTP/2, `streams` users share each connection; the last connection takes the rest.
  std::uint64_t per_connection = h2 ? std::max<std::uint64_t>(1, run.streams) : 1;
  std::uint64_t units = (users + per_connection - 1) / per_connection;

  asio::steady_timer all_ended(home, Clock::time_point::max());
  bool ended = false;
  std::atomic<std::uint64_t> running{units};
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
  for (std::uint64_t u = 0; u < units; ++u) {
    Tally& tally = run.tallies[u % threads.size()];
    std::optional<TlsStream> opened;
    if (u == 0) opened = std::move(first);
    if (run.target.kind != LoadTarget::Kind::raw) {
      start_curl_user(run, threads[u], tally, user_ended);
    } else if (h2) {
      std::uint64_t sharing = std::min(per_connection, users - u * per_connection);
      start_h2_connection(run, threads[u], tally, sharing, user_ended, std::move(opened));
    } else if (run.target.tls) {
      start_tls_user(run, threads[u], tally, user_ended, std::move(opened));
    } else {
      start_raw_user(run, threads[u], tally, user_ended);
    }
  }
  while (!ended) co_await all_ended.async_wait(no_throw);
  co_return last_end - start;
}

}  // namespace

asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test_via(const HttpClient& client,
                                                                              LoadOptions options,
                                                                              Route route) {
  std::string& url = options.url;
  const std::uint64_t concurrency = options.concurrency;
  const std::uint64_t total_requests = options.total_requests;
  if (auto refusal = refuse_load_test(concurrency, total_requests)) co_return std::unexpected(*refusal);
  std::uint64_t users = std::min(concurrency, total_requests);
  if (!make_room_for_connections(users))
    co_return std::unexpected(
        fmt::format("Concurrency {} needs more open connections than this process may have", concurrency));
  bool post = text::to_upper(options.method) == "POST";
  options.headers = http::with_lower_case_names(options.headers);

  if (total_requests == 0) {
    auto start = Clock::now();
    co_return summarize_load_test(std::move(url), 0, 0, 0, seconds(Clock::now() - start), {});
  }

  std::size_t thread_count = io_thread_count(users);
  auto run = std::make_unique<Run>(client, plan_load_target(options, post, route), post, total_requests,
                                   thread_count);
  run->options = options;
  run->streams = options.streams;
  Clock::duration elapsed{};
  {
    IoThreads threads(thread_count);
    elapsed = co_await asio::co_spawn(threads[0], drive(*run, threads, users), asio::use_awaitable);
  }
  co_return report_of(*run, std::move(url), seconds(elapsed));
}

}  // namespace load

asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test(const HttpClient& client,
                                                                          LoadOptions options) {
  return load::run_load_test_via(client, std::move(options), load::Route::automatic);
}

}  // namespace velmora::executor
