// One load-test run: virtual users on the engine's own I/O threads, one per unit of concurrency,
// each looping over the requests left; then the report.
#include <velmora/http/curl_asio.h>
#include <velmora/http/header_fields.h>
#include "load/connection.h"
#include "load/engine.h"
#include "load/load.h"
#include "load/transport.h"
#include "runtime/usable_cpus.h"

#include <fmt/format.h>
#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

namespace velmora::load {
namespace {

// The methods whose repetition asks for nothing more than once does (RFC 9110, 9.2.2): HTTP clients
// resend only these after a connection died, the server having perhaps acted on the request already.
bool repeatable(std::string_view method) {
  constexpr std::array<std::string_view, 6> methods{"GET", "HEAD", "OPTIONS", "PUT", "DELETE", "TRACE"};
  return std::ranges::find(methods, method) != methods.end();
}

}  // namespace

Run::Run(http::Client client, const LoadOptions& options, Route route, std::size_t threads)
    : client_(std::move(client)),
      headers_(options.headers),
      transfer_(options.transfer),
      method_(options.method),
      target_(plan_load_target(options, route)),
      total_(options.total_requests),
      rate_(options.rate.value_or(0.0)),
      streams_(options.streams),
      duration_(options.duration),
      timeout_(options.transfer.total_timeout.count() > 0 ? Clock::duration(options.transfer.total_timeout)
                                                          : Clock::duration(request_timeout)),
      no_retry_(options.no_retry),
      resends_(!options.no_retry && repeatable(options.method)),
      tallies_(threads) {}

void start_unit(Wire wire, Unit unit) {
  switch (wire) {
    case Wire::http1:
      return start_http1(std::move(unit));
    case Wire::tls_http1:
      return start_tls_http1(std::move(unit));
    case Wire::h2:
      return start_h2(std::move(unit));
    case Wire::libcurl:
      return start_curl(std::move(unit));
  }
}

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

  std::size_t size() const { return contexts_.size(); }
  asio::io_context& operator[](std::uint64_t i) { return *contexts_[i % contexts_.size()]; }

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
};

// Against a server on the same machine, more client threads than half the processors this process may
// use lose to the context switches they cause. Never more threads than users.
std::size_t io_thread_count(std::uint64_t users, std::optional<std::uint64_t> asked) {
  std::uint64_t wanted = asked.value_or(std::max(1u, runtime::usable_cpus() / 2));
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(wanted, users)));
}

double seconds(Clock::duration elapsed) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (nanos <= 0) return 0.0;
  // Whole seconds apart from the rest, so that a long run keeps its nanoseconds.
  const auto whole = nanos / 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(nanos % 1'000'000'000) / 1e9;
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

// The report of a run from its threads' tallies. Requests taken but never recorded ended abnormally:
// they count as failed, without a latency, under "other" (unless the run gave up waiting for them).
LoadTestReport report_of(const Run& run, std::string url, double elapsed_secs, bool count_unfinished) {
  std::vector<const LatencyCounts*> latencies;
  std::map<std::uint16_t, std::uint64_t> statuses;
  std::map<std::string, std::uint64_t> errors;
  std::uint64_t successful = 0;
  std::uint64_t recorded = 0;
  std::uint8_t protocols = 0;
  std::uint64_t retries = 0;
  for (const Tally& tally : run.tallies()) {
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
    retries += tally.retries;
    protocols |= tally.protocols;
  }
  std::uint64_t total = count_unfinished ? std::max(run.taken(), recorded) : recorded;
  if (total > recorded) errors[std::string(error_kind_text(ErrorKind::other))] += total - recorded;
  LoadTestReport report = summarize_load_test(std::move(url), total, successful, total - successful,
                                              elapsed_secs, LatencyCounts::merged(latencies));
  report.status_counts = std::move(statuses);
  report.error_counts = std::move(errors);
  report.protocol = protocol_text(protocols);
  report.retries = retries;
  report.target_rate = run.rate();
  return report;
}

// How the run's users speak, and the connection that found it out over TLS.
struct Prepared {
  Wire wire = Wire::libcurl;
  std::optional<TlsStream> first;
};

// The first connection of an https:// run, opened before the users start: the protocol the server
// settles on with ALPN decides how the users share connections. Its failure is left to the users, who
// each meet it again and record it.
asio::awaitable<std::optional<TlsStream>> open_first_connection(const Run& run, asio::io_context& io) {
  std::optional<TlsStream> stream;
  Timer deadline(io.get_executor(), Clock::now() + run.timeout());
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

// Preparing the target, on the first I/O thread: the engine's own connections resolve the host once and,
// over TLS, open the first connection to learn the protocol; libcurl gets a client per I/O thread. Each
// of those never closes a connection for room in its cache (it holds at most one per user, where the
// program's shared client keeps few, and libcurl's default follows the transfers in flight at the
// moment): every user keeps its connection.
asio::awaitable<Prepared> prepare_target(Run& run, IoThreads& threads) {
  constexpr auto no_throw = asio::experimental::as_tuple(asio::use_awaitable);
  const LoadTarget& target = run.target();
  Prepared prepared;
  Reach reach;
  if (target.kind != LoadTarget::Kind::raw) {
    http::ClientSettings settings = http::client_settings(run.client());
    settings.max_idle_connections = static_cast<long>(max_virtual_users);
    for (std::size_t i = 0; i < threads.size(); ++i)
      reach.curl_clients.push_back(http::make_client(threads[i].get_executor(), settings));
    run.reached(std::move(reach));
    co_return prepared;
  }
  asio::ip::tcp::resolver resolver(threads[0].get_executor());
  auto [error, results] = co_await resolver.async_resolve(target.host, target.port, no_throw);
  if (!error)
    for (const auto& entry : results) reach.endpoints.push_back(entry.endpoint());
  if (target.tls) reach.tls = make_tls_context(run.transfer());
  run.reached(std::move(reach));
  prepared.wire = Wire::http1;
  if (!target.tls) co_return prepared;
  prepared.first = co_await open_first_connection(run, threads[0]);
  bool h2 = prepared.first && negotiated_protocol(prepared.first->native_handle()) == "h2";
  prepared.wire = h2 ? Wire::h2 : Wire::tls_http1;
  co_return prepared;
}

constexpr auto tick = std::chrono::milliseconds(100);
constexpr auto interrupt_grace = std::chrono::seconds(2);

// Where the users report their end. Shared with them: the users of an abandoned run outlive drive().
struct Ending {
  Ending(const asio::io_context::executor_type& home, std::uint64_t users) : timer(home), running(users) {}
  asio::steady_timer timer;  // the driver's tick, cancelled when the last user ends
  bool ended = false;        // touched on the home thread only
  std::atomic<std::uint64_t> running;
  Clock::time_point last_end;
};

// Starts the run's clock and its users, one unit each, except that with HTTP/2 `streams` users share
// each connection (the last connection takes the rest).
std::shared_ptr<Ending> start_users(Run& run, IoThreads& threads, std::uint64_t users, Prepared prepared) {
  std::uint64_t per_unit = prepared.wire == Wire::h2 ? std::max<std::uint64_t>(1, run.streams()) : 1;
  std::uint64_t units = (users + per_unit - 1) / per_unit;
  auto home = threads[0].get_executor();
  auto ending = std::make_shared<Ending>(home, units);
  // Runs where the unit ended; once it has posted, the run may end.
  auto unit_ended = [ending, home] {
    if (ending->running.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ending->last_end = Clock::now();
    asio::post(home, [ending] {
      ending->ended = true;
      ending->timer.cancel();
    });
  };
  run.begin(Clock::now());
  for (std::uint64_t u = 0; u < units; ++u) {
    std::optional<TlsStream> opened;
    if (u == 0) opened = std::move(prepared.first);
    start_unit(prepared.wire, Unit{.run = run,
                                   .thread = u % threads.size(),
                                   .io = threads[u],
                                   .users = std::min(per_unit, users - u * per_unit),
                                   .on_end = unit_ended,
                                   .opened = std::move(opened)});
  }
  return ending;
}

struct Driven {
  Clock::duration elapsed{};
  bool interrupted = false;
  bool abandoned = false;  // users still in flight; their tallies are frozen
};

LoadProgress progress_of(const Run& run, Clock::time_point now) {
  LoadProgress p;
  for (const Tally& tally : run.tallies()) {
    p.done += tally.done.load(std::memory_order_relaxed);
    p.failed += tally.failed.load(std::memory_order_relaxed);
  }
  p.total = run.total();
  p.elapsed_secs = seconds(now - run.start());
  p.duration_secs = run.duration() ? std::chrono::duration<double>(*run.duration()).count() : 0.0;
  return p;
}

// Stops every thread from recording more, so that their tallies can be read while users still wait.
asio::awaitable<void> freeze_tallies(Run& run, IoThreads& threads, asio::steady_timer& timer) {
  auto frozen = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < threads.size(); ++i)
    asio::post(threads[i], [&tally = run.tally(i), frozen] {
      tally.frozen = true;
      frozen->fetch_add(1, std::memory_order_acq_rel);
    });
  constexpr auto no_throw = asio::experimental::as_tuple(asio::use_awaitable);
  // Each thread runs short handlers only, so this takes a moment; the bound only guards the loop.
  for (int waits = 0; frozen->load(std::memory_order_acquire) < threads.size() && waits < 1000; ++waits) {
    timer.expires_after(std::chrono::milliseconds(1));
    co_await timer.async_wait(no_throw);
  }
}

// Ticks on the first I/O thread until the last unit has ended: reports progress, ends the dispatch at the
// duration or on an interrupt, and gives up on the users a while after an interrupt.
asio::awaitable<Driven> tick_until_done(Run& run, IoThreads& threads, Ending& ending,
                                        const LoadWatch& watch) {
  constexpr auto no_throw = asio::experimental::as_tuple(asio::use_awaitable);
  Driven driven;
  Clock::time_point give_up_at = Clock::time_point::max();
  Clock::time_point last_tick = run.start();
  std::uint64_t last_done = 0;
  while (!ending.ended) {
    ending.timer.expires_at(last_tick + tick);
    co_await ending.timer.async_wait(no_throw);
    if (ending.ended) break;
    auto now = Clock::now();
    if (watch.interrupt != nullptr && !driven.interrupted && watch.interrupt->load()) {
      driven.interrupted = true;
      run.stop();
      give_up_at = now + interrupt_grace;
    }
    // Users stop by themselves at the end; this ends a wait for a request that would start after it.
    if (now >= run.end()) run.stop();
    if (watch.on_progress) {
      LoadProgress p = progress_of(run, now);
      double interval = seconds(now - last_tick);
      p.rate = interval > 0.0 ? static_cast<double>(p.done - last_done) / interval : 0.0;
      last_done = p.done;
      watch.on_progress(p);
    }
    last_tick = now;
    if (now >= give_up_at) {
      co_await freeze_tallies(run, threads, ending.timer);
      driven.abandoned = true;
      driven.elapsed = Clock::now() - run.start();
      co_return driven;
    }
  }
  driven.elapsed = ending.last_end - run.start();
  co_return driven;
}

// The whole run on the first I/O thread. Each libcurl client is freed on its own thread at the end (a
// user still in flight keeps the one it holds).
asio::awaitable<Driven> drive(Run& run, IoThreads& threads, std::uint64_t users, const LoadWatch& watch) {
  Prepared prepared = co_await prepare_target(run, threads);
  std::shared_ptr<Ending> ending = start_users(run, threads, users, std::move(prepared));
  Driven driven = co_await tick_until_done(run, threads, *ending, watch);
  for (std::size_t i = 0; i < threads.size(); ++i)
    asio::post(threads[i], [&run, i] { run.release_curl_client(i); });
  co_return driven;
}

}  // namespace

asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test_via(const http::Client& client,
                                                                              LoadOptions options,
                                                                              Route route, LoadWatch watch) {
  std::string& url = options.url;
  const std::uint64_t concurrency = options.concurrency;
  const std::optional<std::uint64_t> total_requests = options.total_requests;
  if (auto refusal = refuse_load_test(concurrency, total_requests)) co_return std::unexpected(*refusal);
  if (options.rate && !(*options.rate > 0.0 && std::isfinite(*options.rate)))
    co_return std::unexpected(
        fmt::format("Rate must be a positive number of requests per second (got {})", *options.rate));
  // Without a count, only the duration (or an interrupt) ends the run.
  std::uint64_t users = total_requests ? std::min(concurrency, *total_requests) : concurrency;
  if (!make_room_for_connections(users))
    co_return std::unexpected(
        fmt::format("Concurrency {} needs more open connections than this process may have", concurrency));
  auto method = load_method(options.method);
  if (!method) co_return std::unexpected(method.error());
  options.method = std::move(*method);
  options.headers = http::with_lower_case_names(options.headers);

  if (total_requests == 0) {
    auto start = Clock::now();
    LoadTestReport report = summarize_load_test(std::move(url), 0, 0, 0, seconds(Clock::now() - start), {});
    report.target_rate = options.rate.value_or(0.0);
    co_return report;
  }

  std::size_t thread_count = io_thread_count(users, options.threads);
  auto run = std::make_unique<Run>(client, options, route, thread_count);
  auto threads = std::make_unique<IoThreads>(thread_count);
  Driven driven =
      co_await asio::co_spawn((*threads)[0], drive(*run, *threads, users, watch), asio::use_awaitable);
  LoadTestReport report = report_of(*run, std::move(url), seconds(driven.elapsed), !driven.abandoned);
  report.interrupted = driven.interrupted;
  if (driven.abandoned) {
    // Requests still in flight hold on to the run and its threads. They end by their own timeouts, the
    // users dispatching no more; a thread of its own then frees both, so that a server going on (the
    // dashboard, MCP) keeps nothing of the run. A process about to exit does not wait for it.
    std::thread([run = std::move(run), threads = std::move(threads)]() mutable {
      threads.reset();  // joins each thread once its users have ended
      run.reset();
    }).detach();
  }
  co_return report;
}

asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test(const http::Client& client,
                                                                          LoadOptions options,
                                                                          LoadWatch watch) {
  return run_load_test_via(client, std::move(options), Route::automatic, std::move(watch));
}

}  // namespace velmora::load
