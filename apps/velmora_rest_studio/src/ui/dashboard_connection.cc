#include "ui/dashboard_connection.h"

#include "ui/answer.h"
#include "ui/load_event_stream.h"
#include "ui/request_reader.h"
#include "ui/routes.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <span>
#include <variant>

namespace velmora::ui {

namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<void> write_answer(tcp::socket& socket, const Answer& answer) {
  std::string bytes = frame(answer);
  co_await write_within_deadline(socket, bytes);
}

// After a refusal the peer may still be sending; closing with unread bytes would reset the connection
// and could destroy the answer before the peer reads it. So: finish our side, then discard what comes
// until the peer closes, for a short while at most.
asio::awaitable<void> close_after_draining(tcp::socket& socket) {
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  auto drain = [&]() -> asio::awaitable<void> {
    std::array<char, 4096> scratch;
    for (;;) {
      auto [error, count] = co_await socket.async_read_some(asio::buffer(scratch), use_tuple);
      if (error) co_return;
    }
  };
  asio::steady_timer deadline(socket.get_executor(), std::chrono::seconds(2));
  co_await (drain() || deadline.async_wait(use_tuple));
  socket.close(ignored);
}

enum class Reception { complete, peer_stopped, too_large, over_budget, bad_request, not_implemented };

// Reads until the request is complete. The buffer is allocated only once bytes are waiting, so an idle
// connection holds none.
asio::awaitable<Reception> receive(tcp::socket& socket, Receiver& receiver, BodyBudget& budget,
                                   BodyBudget::Grant& grant) {
  auto [wait_error] = co_await socket.async_wait(tcp::socket::wait_read, use_tuple);
  if (wait_error) co_return Reception::peer_stopped;
  for (;;) {
    std::span<char> space = read_space(receiver);
    auto [error, count] =
        co_await socket.async_read_some(asio::buffer(space.data(), space.size()), use_tuple);
    // Without a complete head there is nothing to answer; with one, the body is what arrived.
    if (error) co_return Reception::peer_stopped;
    bool head_was_complete = receiver.head_complete;
    Progress progress = commit_read(receiver, count);
    if (progress == Progress::too_large) co_return Reception::too_large;
    if (progress == Progress::bad_request) co_return Reception::bad_request;
    if (progress == Progress::not_implemented) co_return Reception::not_implemented;
    if (!head_was_complete && receiver.head_complete && !budget.admit(receiver.declared_length, grant))
      co_return Reception::over_budget;
    if (progress == Progress::complete) co_return Reception::complete;
  }
}

// Returns when the peer is too slow: no whole head within the head deadline, or a body window that
// brought too little.
asio::awaitable<void> watch_pace(const Receiver& receiver, const PeerPace& pace) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pace.head_deadline);
  co_await timer.async_wait(use_tuple);
  if (!receiver.head_complete) co_return;
  for (;;) {
    std::size_t before = receiver.received;
    timer.expires_after(pace.body_window);
    co_await timer.async_wait(use_tuple);
    std::size_t missing = receiver.declared_length - std::min(before, receiver.declared_length);
    if (receiver.received - before < std::min(pace.min_window_bytes, missing)) co_return;
  }
}

// What a request that is not read to its end is answered.
Answer refusal_answer(Reception reception) {
  switch (reception) {
    case Reception::too_large:
      return payload_too_large_answer();
    case Reception::bad_request:
      return bad_request_answer();
    case Reception::not_implemented:
      return not_implemented_answer();
    default:
      return busy_answer();
  }
}

void close_now(tcp::socket& socket) {
  asio::error_code ignored;
  socket.close(ignored);
}

}  // namespace

// A peer that does not read its answer is not waited for beyond the write deadline.
asio::awaitable<bool> write_within_deadline(tcp::socket& socket, std::string_view bytes) {
  asio::steady_timer deadline(socket.get_executor(), write_deadline);
  auto outcome = co_await (asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), use_tuple) ||
                           deadline.async_wait(use_tuple));
  co_return outcome.index() == 0 && !std::get<0>(std::get<0>(outcome));
}

asio::awaitable<void> serve_connection(tcp::socket socket, ConnectionContext& context) {
  Receiver receiver;
  BodyBudget::Grant grant;
  auto outcome =
      co_await (receive(socket, receiver, context.body_budget, grant) || watch_pace(receiver, context.pace));
  if (outcome.index() == 1) {
    close_now(socket);
    co_return;
  }
  switch (std::get<0>(outcome)) {
    case Reception::peer_stopped:
      if (!receiver.head_complete) {
        close_now(socket);
        co_return;
      }
      break;
    case Reception::too_large:
    case Reception::over_budget:
    case Reception::bad_request:
    case Reception::not_implemented: {
      Answer refusal = refusal_answer(std::get<0>(outcome));
      receiver = Receiver();  // not needed while draining
      grant = BodyBudget::Grant();
      co_await write_answer(socket, refusal);
      co_await close_after_draining(socket);
      co_return;
    }
    case Reception::complete:
      break;
  }
  ReceivedRequest request = received_request(std::move(receiver));
  Reply reply = co_await answer_request(request, context.client, context.bound_port);
  request = ReceivedRequest();  // the body goes before the answer is written
  grant = BodyBudget::Grant();
  if (auto* streamed = std::get_if<StreamedLoad>(&reply))
    co_await stream_load(socket, context.client, std::move(streamed->options), streamed->progress,
                         std::move(streamed->thresholds));
  else
    co_await write_answer(socket, std::get<Answer>(reply));
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace velmora::ui
