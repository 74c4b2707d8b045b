// The pace a dashboard connection asks of its peer, served in this process with short windows so that
// the wait is brief. The program's own windows are exercised in dashboard_pressure_test.cc.
#include "ui/dashboard_connection.h"
#include "executor/executor.h"
#include "ui/dashboard.h"
#include "ui/dashboard_test_support.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <thread>

namespace velmora::ui {
namespace {

using namespace testing;  // the dashboard's socket helpers
using namespace std::chrono_literals;
using asio::ip::tcp;

// Every connection to a free loopback port served by serve_connection with one context, on a thread of
// its own. Stopping ends the connections still open.
class ServedInProcess {
 public:
  explicit ServedInProcess(PeerPace pace) {
    context_.client = executor::build_http_client();
    context_.bound_port = acceptor_.local_endpoint().port();
    context_.pace = pace;
    asio::co_spawn(io_, accept_all(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ServedInProcess() {
    io_.stop();
    thread_.join();
  }
  ServedInProcess(const ServedInProcess&) = delete;
  ServedInProcess& operator=(const ServedInProcess&) = delete;

  std::uint16_t port() const { return context_.bound_port; }

 private:
  asio::awaitable<void> accept_all() {
    for (;;) {
      auto [error, socket] =
          co_await acceptor_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      asio::co_spawn(io_, serve_connection(std::move(socket), context_), asio::detached);
    }
  }

  // The context outlives the I/O context, whose unfinished connections still hold on to it as they go.
  ConnectionContext context_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::thread thread_;
};

TEST(DashboardPace, SlowAndIdlePeersAreClosedWithoutAnswer) {
  ServedInProcess dashboard({.head_deadline = 500ms, .body_window = 500ms});
  const std::string stalled_body =
      "POST /api/import HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(100, ' ');
  const std::string openings[] = {
      "",                           // says nothing at all
      "GET / HTTP/1.1\r\nHost: x",  // never finishes its head
      stalled_body,                 // the body stops coming
  };
  expect_closed_without_answer(dashboard.port(), openings);
  EXPECT_EQ(exchange(dashboard.port(), "GET / HTTP/1.1\r\n\r\n"),
            answer_bytes(200, "OK", "text/html; charset=utf-8", DASHBOARD_PAGE));
}

}  // namespace
}  // namespace velmora::ui
