// POST /api/load with "progress": true through the real program: the event stream read over a socket.
#include "ui/dashboard_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

namespace velmora::ui {
namespace {

using namespace testing;  // the dashboard's socket helpers and loopback servers
using nlohmann::json;

using DashboardLoadStream = DashboardSuite;

const std::string stream_head =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

struct Event {
  std::string name;
  json data;
};

// The events of a whole streamed answer; every event is "event: NAME\ndata: JSON\n\n".
std::vector<Event> events_of(const std::string& answer) {
  EXPECT_TRUE(answer.starts_with(stream_head)) << answer.substr(0, 200);
  std::vector<Event> events;
  std::string_view rest = std::string_view(answer).substr(std::min(answer.size(), stream_head.size()));
  while (!rest.empty()) {
    std::size_t end = rest.find("\n\n");
    EXPECT_NE(end, std::string_view::npos) << "an unfinished event: " << rest;
    if (end == std::string_view::npos) break;
    std::string_view block = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    std::size_t line_end = block.find('\n');
    EXPECT_TRUE(block.starts_with("event: ") && line_end != std::string_view::npos) << block;
    if (line_end == std::string_view::npos) break;
    std::string_view data = block.substr(line_end + 1);
    EXPECT_TRUE(data.starts_with("data: ")) << block;
    events.push_back(
        {std::string(block.substr(7, line_end - 7)), json::parse(data.substr(6), nullptr, false)});
  }
  return events;
}

std::string load_body(const std::string& url, const std::string& members) {
  return R"({"method":"GET","url":")" + url + R"(","virtual_users":2,)" + members + "}";
}

// Progress figures, then the report as the last event; the figures grow and stay within the run.
void expect_progress_then_report(const std::vector<Event>& events, const json& total) {
  ASSERT_GE(events.size(), 2u) << "at least one progress event before the report";
  EXPECT_EQ(events.back().name, "report");
  std::uint64_t done = 0;
  double elapsed = 0.0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const Event& e = events[i];
    ASSERT_EQ(e.name, "progress");
    ASSERT_TRUE(e.data.is_object()) << e.data;
    EXPECT_EQ(e.data["total"], total);
    EXPECT_GE(e.data["done"].get<std::uint64_t>(), done);
    EXPECT_GE(e.data["elapsed_secs"].get<double>(), elapsed);
    done = e.data["done"].get<std::uint64_t>();
    elapsed = e.data["elapsed_secs"].get<double>();
    EXPECT_LE(e.data["failed"].get<std::uint64_t>(), done);
  }
  // At most 10 a second (one more for a tick at the very start).
  EXPECT_LE(static_cast<double>(events.size() - 1),
            10.0 * events.back().data["elapsed_secs"].get<double>() + 2.0);
}

TEST_F(DashboardLoadStream, ProgressEventsThenTheReport) {
  LoopbackServer target([](const SeenRequest&) {
    auto r = reply(200, "ok");
    r.delay = std::chrono::milliseconds(60);
    return r;
  });
  std::string answer = exchange(
      port(), post("/api/load", load_body(target.url("/count"), R"("total_requests":12,"progress":true)")));
  auto events = events_of(answer);
  ASSERT_NO_FATAL_FAILURE(expect_progress_then_report(events, 12));
  const json& report = events.back().data;
  EXPECT_EQ(report["total_requests"], 12);
  EXPECT_EQ(report["successful"], 12);
  EXPECT_EQ(target.requests().size(), 12u);
  EXPECT_LE(events.end()[-2].data["done"].get<std::uint64_t>(), 12u);
}

// Short live runs one after another each end in their report: a stream must not stay open waiting for a
// peer that has nothing more to send.
TEST_F(DashboardLoadStream, ManyShortRunsInARowEachEndInTheirReport) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  for (int run = 0; run < 40; ++run) {
    RawConnection connection(port());
    std::string request =
        post("/api/load", load_body(target.url("/short"), R"("total_requests":3,"progress":true)"));
    // Every other run sends its body apart from its head, as a browser may.
    std::size_t split = run % 2 == 0 ? request.size() : request.find("\r\n\r\n") + 4;
    ASSERT_TRUE(connection.send(request.substr(0, split)));
    if (split < request.size()) {
      std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(connection.send(request.substr(split)));
    }
    std::string answer = connection.read_to_end(10s);
    ASSERT_FALSE(answer.ends_with("<no end within the time limit>")) << "run " << run << ": " << answer;
    auto events = events_of(answer);
    ASSERT_FALSE(events.empty()) << "run " << run;
    EXPECT_EQ(events.back().name, "report") << "run " << run;
    EXPECT_EQ(events.back().data["total_requests"], 3) << "run " << run;
  }
}

// A duration alone bounds the run; a rate paces it.
TEST_F(DashboardLoadStream, DurationAndRateBoundTheRun) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  std::string answer = exchange(
      port(),
      post("/api/load", load_body(target.url("/paced"), R"("duration_s":0.6,"rate":20,"progress":true)")));
  auto events = events_of(answer);
  ASSERT_NO_FATAL_FAILURE(expect_progress_then_report(events, nullptr));
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].data["duration_secs"], 0.6);
  const json& report = events.back().data;
  std::uint64_t sent = report["total_requests"].get<std::uint64_t>();
  EXPECT_EQ(sent, target.requests().size());
  EXPECT_GE(sent, 1u);
  EXPECT_LE(sent, 13u) << "20 a second for 0.6 s";
}

// A peer that closes mid-run stops it, with live progress or without: the target sees no new requests
// once the run has wound down.
TEST_F(DashboardLoadStream, ClosingTheConnectionStopsTheRun) {
  LoopbackServer target([](const SeenRequest&) {
    auto r = reply(200, "ok");
    r.delay = std::chrono::milliseconds(50);
    return r;
  });
  for (bool progress : {true, false}) {
    std::size_t before = target.requests().size();
    {
      RawConnection connection(port());
      ASSERT_TRUE(connection.send(post(
          "/api/load", load_body(target.url("/long"), std::string(R"("total_requests":100000,"progress":)") +
                                                          (progress ? "true" : "false")))));
      if (progress) {
        std::string start = connection.read_until("event: progress");
        ASSERT_TRUE(start.starts_with(stream_head)) << start;
      } else {
        // The plain form says nothing until the end: the run is under way once the target hears from it.
        for (int i = 0; i < 600 && target.requests().size() == before; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_GT(target.requests().size(), before);
      }
    }
    // The run stops dispatching at once and waits at most 2 s for what is in flight.
    std::this_thread::sleep_for(2500ms);
    std::size_t after_stop = target.requests().size();
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(target.requests().size(), after_stop) << "progress " << progress;
    EXPECT_LT(after_stop - before, 1000u) << "progress " << progress;
  }
  // The server goes on serving.
  EXPECT_EQ(exchange(port(), "GET /nothing HTTP/1.1\r\n\r\n"),
            answer_bytes(404, "Not Found", "text/plain", "Not Found"));
}

int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return -1;
}

// Requests that outlast the 2 s of grace after the peer left are left to their timeout; then the run's
// threads end too, so a dashboard serving on keeps nothing of it.
TEST_F(DashboardLoadStream, AStoppedRunLeavesNoThreadsBehind) {
  LoopbackServer target([](const SeenRequest&) {
    auto r = reply(200, "ok");
    r.hang = true;
    return r;
  });
  const int before = thread_count(dashboard_->pid());
  ASSERT_GT(before, 0);
  {
    RawConnection connection(port());
    ASSERT_TRUE(connection.send(
        post("/api/load",
             load_body(target.url("/hang"), R"("total_requests":50,"timeout_s":4,"progress":true)"))));
    ASSERT_TRUE(connection.read_until("event: progress").starts_with(stream_head));
    EXPECT_GT(thread_count(dashboard_->pid()), before);
  }
  int now = -1;
  for (int i = 0; i < 100 && (now = thread_count(dashboard_->pid())) != before; ++i)
    std::this_thread::sleep_for(150ms);
  EXPECT_EQ(now, before);
  EXPECT_EQ(target.requests().size(), 2u);
}

TEST_F(DashboardLoadStream, RefusalsAreAnsweredWithoutAStream) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  const std::string url = target.url("/x");
  const std::pair<std::string, std::string> cases[] = {
      {R"("total_requests":1,"duration_s":"30s")",
       "duration_s must be a number of seconds above 0 (at most 100 days)"},
      {R"("total_requests":1,"rate":0,"progress":true)",
       "rate must be a number of requests per second above 0"},
      {R"("total_requests":1,"progress":"yes")", "progress must be true or false"},
  };
  for (const auto& [members, reason] : cases) {
    EXPECT_EQ(exchange(port(), post("/api/load", load_body(url, members))),
              answer_bytes(400, "Bad Request", "application/json", json{{"error", reason}}.dump()))
        << members;
  }
  // Refused by the engine before it starts: the plain answer, as without progress.
  std::string zero_users =
      R"({"method":"GET","url":")" + url + R"(","virtual_users":0,"total_requests":1,"progress":true})";
  std::string answer = exchange(port(), post("/api/load", zero_users));
  EXPECT_TRUE(
      answer.starts_with("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: "))
      << answer;
  EXPECT_TRUE(body_of(answer).starts_with(R"({"error":"Concurrency must be at least 1)")) << answer;
  // Without progress, or with it false, the answer is the plain report.
  answer = exchange(port(), post("/api/load", load_body(url, R"("total_requests":2,"progress":false)")));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "))
      << answer;
  EXPECT_EQ(json::parse(body_of(answer))["total_requests"], 2);
  EXPECT_EQ(target.requests().size(), 2u);
}

// "thresholds" are judged on the report, plain or streamed, which then ends with them; a bad one is refused.
TEST_F(DashboardLoadStream, ThresholdsEndTheReport) {
  LoopbackServer target([](const SeenRequest&) { return reply(503, "down"); });
  const std::string url = target.url("/t");
  const std::string judged = R"("total_requests":3,"thresholds":["error_count==0","p99<60s"])";
  const json verdicts = json::parse(body_of(exchange(port(), post("/api/load", load_body(url, judged)))));
  auto streamed =
      events_of(exchange(port(), post("/api/load", load_body(url, judged + R"(,"progress":true)"))));
  ASSERT_FALSE(streamed.empty());
  for (const json& report : {verdicts, streamed.back().data}) {
    ASSERT_TRUE(report.contains("thresholds")) << report.dump();
    EXPECT_EQ(report["thresholds"][0],
              (json{{"expression", "error_count==0"}, {"observed", 3.0}, {"passed", false}}));
    EXPECT_EQ(report["thresholds"][1]["passed"], true);
  }
  const std::pair<std::string, std::string> refused[] = {
      {R"("total_requests":1,"thresholds":"p95<1s")",
       "thresholds must be a list of texts such as \"p95<200ms\""},
      {R"("total_requests":1,"thresholds":[95])", "thresholds must be a list of texts such as \"p95<200ms\""},
      {R"("total_requests":1,"thresholds":["p95<1"])",
       "invalid threshold 'p95<1': a latency limit needs a unit: us, ms or s (e.g. 200ms)"},
  };
  for (const auto& [members, reason] : refused)
    EXPECT_EQ(exchange(port(), post("/api/load", load_body(url, members))),
              answer_bytes(400, "Bad Request", "application/json", json{{"error", reason}}.dump()))
        << members;
  EXPECT_EQ(target.requests().size(), 6u);
}

}  // namespace
}  // namespace velmora::ui
