// The dashboard under pressure, over real sockets against the real program: descriptor shortage, the
// connection cap, slow or idle peers, the budget for bodies held at once, a port already taken.
#include "ui/dashboard.h"
#include "ui/dashboard_test_support.h"
#include "ui/request_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::ui {
namespace {

using namespace testing;  // the dashboard's socket helpers
using namespace std::chrono_literals;

const std::string page = answer_bytes(200, "OK", "text/html; charset=utf-8", DASHBOARD_PAGE);
constexpr std::string_view get_page = "GET / HTTP/1.1\r\n\r\n";

std::vector<std::unique_ptr<RawConnection>> open_connections(std::uint16_t port, std::size_t count) {
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (std::size_t i = 0; i < count; ++i) connections.push_back(std::make_unique<RawConnection>(port));
  return connections;
}

TEST(DashboardPressure, OutOfDescriptorsItWaitsAndServesAgain) {
  DashboardProcess dashboard;
  // From now on the program may hold only a few descriptors: idle connections soon exhaust them.
  rlimit tight{48, 48};
  ASSERT_EQ(prlimit(dashboard.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  {
    auto idle = open_connections(dashboard.port(), 80);
    // Bounded wait until the shortage has been met and reported.
    for (int i = 0; i < 50 && dashboard.errors().empty(); ++i) std::this_thread::sleep_for(100ms);
  }
  // The idle connections are gone, so descriptors are free again: the program is still there and serves.
  EXPECT_EQ(exchange(dashboard.port(), get_page), page);
  EXPECT_EQ(exchange(dashboard.port(), get_page), page);
  EXPECT_EQ(dashboard.errors(),
            "Dashboard: accepting a connection failed (Too many open files); retrying while it lasts\n")
      << "one line, however often it happened";
}

TEST(DashboardPressure, OverTheCapConnectionsAreClosedAtOnce) {
  // 200 descriptors leave room for (200 - 64) / 2 = 68 connections.
  constexpr std::size_t cap = 68;
  DashboardProcess dashboard({"/usr/bin/prlimit", "--nofile=200:200", "--"});
  auto connections = open_connections(dashboard.port(), cap + 20);
  // Those over the cap see their end without sending anything; those within stay open.
  std::this_thread::sleep_for(500ms);
  std::size_t ended = 0;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    bool closed = connections[i]->readable_within(i < cap ? 0ms : 5000ms);
    EXPECT_EQ(closed, i >= cap) << "connection " << i;
    ended += closed ? 1 : 0;
  }
  EXPECT_EQ(ended, 20u);
  // A connection within the cap is served as usual.
  connections.front()->send(get_page);
  EXPECT_EQ(connections.front()->read_to_end(), page);
}

// With the program's own head deadline; the body windows, and these cases with short windows, are in
// dashboard_connection_test.cc.
TEST(DashboardPressure, SlowAndIdlePeersAreClosedWithoutAnswer) {
  DashboardProcess dashboard;
  const std::string openings[] = {
      "",                           // says nothing at all
      "GET / HTTP/1.1\r\nHost: x",  // never finishes its head
  };
  expect_closed_without_answer(dashboard.port(), openings);
  EXPECT_EQ(exchange(dashboard.port(), get_page), page);
}

TEST(DashboardPressure, BodiesOverTheBudgetGetServiceUnavailable) {
  DashboardProcess dashboard;
  // Bodies declared (never sent) up to a little less than the budget of 256 MiB.
  auto declaring = [](std::size_t length) {
    return "POST /api/import HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n{";
  };
  const std::string largest = declaring(max_body_bytes);
  auto held = open_connections(dashboard.port(), 4);
  for (std::size_t i = 0; i < held.size(); ++i)
    held[i]->send(i < 3 ? largest : declaring(max_body_bytes - 1000));
  std::this_thread::sleep_for(500ms);
  std::string refused = exchange(dashboard.port(), largest);
  EXPECT_EQ(refused,
            answer_bytes(503, "Service Unavailable", "application/json",
                         R"({"error":"Too many large requests at once; try again when they are done"})"));
  // Small bodies still fit next to them, and the budget comes back once the large ones are gone.
  EXPECT_EQ(exchange(dashboard.port(), post("/api/import", "{}")).substr(0, 15), "HTTP/1.1 200 OK");
  held.clear();
  std::string answer;
  for (int i = 0; i < 50 && !answer.starts_with("HTTP/1.1 400"); ++i) {
    RawConnection connection(dashboard.port());
    connection.send(largest);
    connection.finish_sending();
    answer = connection.read_to_end();
    if (!answer.starts_with("HTTP/1.1 400")) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request")) << answer;
}

TEST(DashboardPressure, ATakenPortNamesTheSystemError) {
  DashboardProcess first;
  auto run = velmora::testing::run_program({VELMORA_BINARY, "ui", "-p", std::to_string(first.port())});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Error: Os { code: 98, kind: AddrInUse, message: \"Address already in use\" }\n");
}

}  // namespace
}  // namespace velmora::ui
