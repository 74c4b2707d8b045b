#include "runtime/runtime.h"
#include "ui/answer.h"
#include "ui/dashboard.h"
#include "ui/request_reader.h"
#include "ui/routes.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace velmora::ui {

namespace {

using asio::ip::tcp;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<void> write_answer(tcp::socket& socket, const Answer& answer) {
  std::string bytes = frame(answer);
  co_await asio::async_write(socket, asio::buffer(bytes), use_tuple);
}

// After a refusal the peer may still be sending; closing with unread bytes would reset the connection
// and could destroy the answer before the peer reads it. So: finish our side, then discard what comes
// until the peer closes, for a short while at most.
asio::awaitable<void> close_after_draining(tcp::socket& socket) {
  using namespace asio::experimental::awaitable_operators;
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  auto drain = [&]() -> asio::awaitable<void> {
    std::array<char, 16384> scratch;
    for (;;) {
      auto [error, count] = co_await socket.async_read_some(asio::buffer(scratch), use_tuple);
      if (error) co_return;
    }
  };
  asio::steady_timer deadline(socket.get_executor(), std::chrono::seconds(2));
  co_await (drain() || deadline.async_wait(use_tuple));
  socket.close(ignored);
}

// Reads one request, answers it and closes. Nothing is reported to anybody.
asio::awaitable<void> handle_dashboard_connection(tcp::socket socket, executor::HttpClient client,
                                                  std::uint16_t bound_port) {
  Receiver receiver;
  for (;;) {
    std::span<char> space = free_space(receiver);
    auto [error, count] =
        co_await socket.async_read_some(asio::buffer(space.data(), space.size()), use_tuple);
    if (error) {
      // Without a complete head there is nothing to answer; with one, the body is what arrived.
      if (!receiver.head_complete) co_return;
      break;
    }
    Progress progress = take(receiver, count);
    if (progress == Progress::too_large) {
      receiver.buffer = std::vector<char>();  // not needed while draining
      co_await write_answer(socket, payload_too_large_answer());
      co_await close_after_draining(socket);
      co_return;
    }
    if (progress == Progress::complete) break;
  }
  ReceivedRequest request = received_request(std::move(receiver));
  Answer answer = co_await answer_request(request, client, bound_port);
  co_await write_answer(socket, answer);
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void print_address_line(std::uint16_t port) {
  std::string line = "🚀 Velmora REST Studio UI live at: http://127.0.0.1:" + std::to_string(port) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

asio::awaitable<std::error_code> run_dashboard_server(std::uint16_t port) {
  executor::HttpClient client = executor::build_http_client();

  tcp::acceptor acceptor(co_await asio::this_coro::executor);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  std::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) co_return error;
  // With port 0 the system picks one; Host and Origin checks need the real one.
  const std::uint16_t bound_port = acceptor.local_endpoint(error).port();
  if (error) co_return error;
  print_address_line(port);

  for (;;) {
    // Each connection runs on its own strand of the pool, so a long load test holds up nobody else.
    auto strand = asio::make_strand(runtime::pool());
    auto [accept_error, socket] = co_await acceptor.async_accept(strand, use_tuple);
    if (accept_error) {
      acceptor.close(error);
      co_return accept_error;
    }
    asio::co_spawn(strand, handle_dashboard_connection(std::move(socket), client, bound_port),
                   asio::detached);
  }
}

}  // namespace velmora::ui
