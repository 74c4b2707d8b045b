#include "ui/load_event_stream.h"

#include "load/load.h"
#include "report/records_json.h"
#include "ui/answer.h"
#include "ui/dashboard_connection.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <tuple>
#include <variant>

namespace velmora::ui {

namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Between the run and the writer; touched on the connection's strand only, but for `stop`, which the
// engine reads from its own threads.
struct Feed {
  explicit Feed(const tcp::socket::executor_type& strand) : wake(strand) {}
  asio::steady_timer wake;                   // cancelled when there is news
  std::optional<load::LoadProgress> latest;  // figures not written yet; newer ones replace them
  bool finished = false;
  bool head_sent = false;
  bool peer_gone = false;
  std::atomic<bool> stop{false};  // the run's interrupt
};

void mark_gone(Feed& feed) {
  feed.peer_gone = true;
  feed.stop.store(true);
}

// Writes the head before the first event.
std::string with_head(Feed& feed, std::string event) {
  if (feed.head_sent) return event;
  feed.head_sent = true;
  return event_stream_head() + event;
}

asio::awaitable<std::expected<load::LoadTestReport, std::string>> run_then_wake(const http::Client& client,
                                                                                load::LoadOptions options,
                                                                                load::LoadWatch watch,
                                                                                Feed& feed) {
  auto report = co_await load::run_load_test(client, std::move(options), std::move(watch));
  feed.finished = true;
  feed.wake.cancel();
  co_return report;
}

// Writes the newest figures whenever there are some, and watches for the peer leaving, until the run
// has finished. The request has been read whole, so what the peer sends now is its end (or stray bytes,
// dropped).
asio::awaitable<void> write_progress(tcp::socket& socket, Feed& feed) {
  std::array<char, 4096> scratch;
  for (;;) {
    if (feed.latest && !feed.peer_gone) {
      std::string bytes =
          with_head(feed, event_text("progress", report::render(*feed.latest, json::Layout::compact)));
      feed.latest.reset();
      if (!co_await write_within_deadline(socket, bytes)) mark_gone(feed);
      continue;
    }
    if (feed.finished) co_return;
    feed.wake.expires_at(asio::steady_timer::time_point::max());
    if (feed.peer_gone) {
      co_await feed.wake.async_wait(use_tuple);
      continue;
    }
    // A read, not a wait for readability: a readiness event left over from the request can end such a
    // wait with nothing to read, and a read after it would then hold the writer until the peer sends.
    auto woken = co_await (feed.wake.async_wait(use_tuple) ||
                           socket.async_read_some(asio::buffer(scratch), use_tuple));
    if (woken.index() == 1 && std::get<0>(std::get<1>(woken))) mark_gone(feed);
  }
}

}  // namespace

asio::awaitable<void> stream_load(tcp::socket& socket, const http::Client& client, load::LoadOptions options,
                                  bool progress, std::vector<load::Threshold> thresholds) {
  auto strand = socket.get_executor();
  auto feed = std::make_shared<Feed>(strand);
  load::LoadWatch watch;
  watch.interrupt = &feed->stop;
  // Called on an engine thread; the figures move to the strand.
  if (progress)
    watch.on_progress = [feed, strand](const load::LoadProgress& figures) {
      asio::post(strand, [feed, figures] {
        feed->latest = figures;
        feed->wake.cancel();
      });
    };
  auto report = co_await (run_then_wake(client, std::move(options), std::move(watch), *feed) &&
                          write_progress(socket, *feed));
  if (feed->peer_gone) co_return;
  std::string last;
  if (report && !progress)
    last = frame(json_answer(200, report::render(*report, thresholds, json::Layout::compact)));
  else if (report)
    last = with_head(*feed, event_text("report", report::render(*report, thresholds, json::Layout::compact)));
  else if (!feed->head_sent)  // refused before it started
    last = frame(json_answer(400, json::error_object(report.error())));
  else
    last = event_text("error", json::error_object(report.error()));
  co_await write_within_deadline(socket, last);
}

}  // namespace velmora::ui
