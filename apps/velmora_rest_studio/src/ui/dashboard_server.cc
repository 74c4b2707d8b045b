#include "executor/executor.h"
#include "runtime/process_resources.h"
#include "runtime/runtime.h"
#include "ui/dashboard.h"
#include "ui/dashboard_connection.h"

#include <velmora/text/stream_write.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace velmora::ui {

namespace {

using asio::ip::tcp;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Descriptors kept for everything but dashboard connections (streams, libcurl, a load test's sockets
// take more as they need them).
constexpr std::uint64_t reserved_descriptors = 64;
constexpr std::size_t most_connections = 4096;
constexpr std::size_t fewest_connections = 16;
constexpr auto accept_back_off = std::chrono::milliseconds(100);
// How long the server stays without connections before freed memory is handed back.
constexpr auto idle_before_release = std::chrono::seconds(1);

// Each connection may use a second descriptor (an /api/execute transfer), so at most half of what is
// left after the reserve.
std::size_t connection_cap(std::uint64_t descriptor_limit) {
  std::uint64_t usable =
      descriptor_limit > reserved_descriptors ? descriptor_limit - reserved_descriptors : 0;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(usable / 2, fewest_connections, most_connections));
}

struct Listener {
  ConnectionContext context;
  std::size_t cap = 0;
  std::atomic<std::size_t> open{0};
  std::atomic<bool> release_pending{false};
  std::mutex reported_mutex;
  std::set<int> reported;  // accept failures already on standard error
};

// Accept failures caused by a shortage (descriptors, buffers, memory) pass; they are worth one line each.
bool is_shortage(const std::error_code& error) {
  int code = error.value();
  // Asio reports system errors in a category of its own.
  bool from_system =
      error.category() == asio::system_category() || error.category() == std::system_category();
  return from_system && (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM);
}

void report_once(Listener& listener, const std::error_code& error) {
  {
    std::lock_guard lock(listener.reported_mutex);
    if (!listener.reported.insert(error.value()).second) return;
  }
  std::string line =
      "Dashboard: accepting a connection failed (" + error.message() + "); retrying while it lasts\n";
  text::write_err(line);
}

// Once the last connection has gone and none came for a moment, freed memory goes back to the system.
void release_memory_when_idle(const std::shared_ptr<Listener>& listener) {
  if (listener->release_pending.exchange(true)) return;
  auto wait = [](std::shared_ptr<Listener> held) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, idle_before_release);
    co_await timer.async_wait(use_tuple);
    held->release_pending = false;
    if (held->open == 0) runtime::release_free_memory();
  };
  asio::co_spawn(runtime::pool(), wait(listener), asio::detached);
}

// Counts a connection as open for as long as it runs, however it ends.
struct OpenConnection {
  std::shared_ptr<Listener> listener;
  ~OpenConnection() {
    if (--listener->open == 0) release_memory_when_idle(listener);
  }
};

asio::awaitable<void> run_connection(tcp::socket socket, std::shared_ptr<Listener> listener) {
  OpenConnection counted{listener};
  co_await serve_connection(std::move(socket), listener->context);
}

void print_address_line(std::uint16_t port) {
  std::string line = "🚀 Velmora REST Studio UI live at: http://127.0.0.1:" + std::to_string(port) + "\n";
  text::write_out(line);
}

}  // namespace

std::expected<DashboardListener, std::error_code> listen_on_loopback(std::uint16_t port) {
  // The acceptor lives on the listener thread, so the state kept for each accepted socket is allocated
  // there and not among the connections' own allocations (see runtime::listener_context).
  tcp::acceptor acceptor(runtime::listener_context());
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  std::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return std::unexpected(error);
  // With port 0 the system picks one; the banner, the address line and the Host and Origin checks need it.
  std::uint16_t bound = acceptor.local_endpoint(error).port();
  if (error) return std::unexpected(error);
  return DashboardListener{std::move(acceptor), bound};
}

asio::awaitable<std::error_code> run_dashboard_server(DashboardListener bound) {
  auto listener = std::make_shared<Listener>();
  listener->cap = connection_cap(runtime::raise_descriptor_limit());
  listener->context.client = executor::build_http_client();
  listener->context.bound_port = bound.port;
  tcp::acceptor& acceptor = bound.acceptor;
  std::error_code error;
  print_address_line(bound.port);

  asio::steady_timer back_off(co_await asio::this_coro::executor);
  for (;;) {
    // Each connection runs on its own strand of the pool, so a long load test holds up nobody else.
    auto strand = asio::make_strand(runtime::pool());
    auto [accept_error, socket] = co_await acceptor.async_accept(strand, use_tuple);
    if (accept_error) {
      if (is_shortage(accept_error)) {
        report_once(*listener, accept_error);
        back_off.expires_after(accept_back_off);
        co_await back_off.async_wait(use_tuple);
        continue;
      }
      // A connection that failed before it was taken (reset, aborted) concerns nobody else.
      if (accept_error != asio::error::bad_descriptor && accept_error != asio::error::invalid_argument &&
          accept_error != asio::error::operation_aborted)
        continue;
      acceptor.close(error);
      co_return accept_error;
    }
    // Over the cap the connection is accepted and closed at once, so it neither waits in the backlog nor
    // takes a descriptor the others need.
    if (listener->open >= listener->cap) {
      socket.close(error);
      continue;
    }
    ++listener->open;
    asio::co_spawn(strand, run_connection(std::move(socket), listener), asio::detached);
  }
}

}  // namespace velmora::ui
