/*
 * Feeds summarize_scenario small hand-made distributions whose figures can be worked out on paper,
 * and checks the requests, the totals and the iterations separately. The expected totals come from
 * summarize_load_test on a histogram merged by hand, so both kinds of report must follow the same
 * rule. Latencies go in as microseconds and come out as milliseconds.
 */
#include "load/scenario_report.h"

#include "load/load.h"

#include <gtest/gtest.h>

namespace velmora::load {
namespace {

// Each request's figures come from its own distribution; the totals are a single-URL report of all of
// them together.
TEST(ScenarioReport, PerRequestFiguresAndTotals) {
  // The counts agree with the samples, as the summary requires: Home has 18 + 2 statuses for 20
  // latencies, Add has 9 statuses and 1 timeout for 10.
  std::vector<ScenarioRequestCounts> requests = {
      {.folder_path = {},
       .name = "Home",
       .status_counts = {{200, 18}, {503, 2}},
       .error_counts = {},
       .latency_histogram = {{1000, 10}, {2000, 9}, {9000, 1}}},
      {.folder_path = {"Cart"},
       .name = "Add",
       .status_counts = {{201, 9}},
       .error_counts = {{"timeout", 1}},
       .latency_histogram = {{3000, 9}, {30000, 1}}},
  };
  LatencyHistogram iterations = {{5000, 5}, {6000, 4}, {40000, 1}};
  // `requests` is passed as a copy, so the moves inside leave it whole for the comparison with its
  // histogram further down.
  ScenarioReport report = summarize_scenario("Shop", requests, iterations, 2.0);

  ASSERT_EQ(report.requests.size(), 2u);
  const ScenarioRequestFigures& home = report.requests[0];
  EXPECT_EQ(home.name, "Home");
  EXPECT_EQ(home.figures.total_requests, 20u);
  // The two 503 responses; a response outside 200 to 299 is a failure though it has a status.
  EXPECT_EQ(home.figures.failed, 2u);
  EXPECT_DOUBLE_EQ(home.figures.requests_per_sec, 10.0);
  // The ten samples of 1000 fill indexes 0 to 9, so index 10 is the first of 2000.
  EXPECT_DOUBLE_EQ(home.figures.p50_ms, 2.0);  // index 10
  EXPECT_DOUBLE_EQ(home.p95_ms, 9.0);          // index 19
  EXPECT_DOUBLE_EQ(home.figures.p99_ms, 9.0);
  EXPECT_DOUBLE_EQ(home.figures.max_latency_ms, 9.0);
  const ScenarioRequestFigures& add = report.requests[1];
  EXPECT_EQ(add.folder_path, std::vector<std::string>{"Cart"});
  EXPECT_EQ(add.figures.total_requests, 10u);
  // The timeout, which has no status but does have a latency of its own.
  EXPECT_EQ(add.figures.failed, 1u);
  EXPECT_DOUBLE_EQ(add.figures.p50_ms, 3.0);
  EXPECT_DOUBLE_EQ(add.p95_ms, 30.0);
  EXPECT_EQ(add.figures.error_counts, (std::map<std::string, std::uint64_t>{{"timeout", 1}}));
  EXPECT_EQ(add.figures.latency_histogram, requests[1].latency_histogram);

  // 18 + 9 successes out of 30 leave 3 failures: two 503 responses and one timeout.
  LoadTestReport whole =
      summarize_load_test("Shop", 30, 27, 3, 2.0, {{1000, 10}, {2000, 9}, {3000, 9}, {9000, 1}, {30000, 1}});
  EXPECT_EQ(report.totals.total_requests, whole.total_requests);
  EXPECT_EQ(report.totals.failed, whole.failed);
  EXPECT_DOUBLE_EQ(report.totals.requests_per_sec, whole.requests_per_sec);
  EXPECT_DOUBLE_EQ(report.totals.avg_latency_ms, whole.avg_latency_ms);
  EXPECT_DOUBLE_EQ(report.totals.p90_ms, whole.p90_ms);
  EXPECT_EQ(report.totals.latency_histogram, whole.latency_histogram);
  EXPECT_EQ(report.totals.status_counts,
            (std::map<std::uint16_t, std::uint64_t>{{200, 18}, {201, 9}, {503, 2}}));
  EXPECT_EQ(report.totals.error_counts, (std::map<std::string, std::uint64_t>{{"timeout", 1}}));

  EXPECT_EQ(report.iterations.completed, 10u);
  // Five samples of 5000 fill indexes 0 to 4, so the median at index 5 is the first of 6000.
  EXPECT_DOUBLE_EQ(report.iterations.p50_ms, 6.0);
  EXPECT_DOUBLE_EQ(report.iterations.p95_ms, 40.0);
  EXPECT_DOUBLE_EQ(report.iterations.p99_ms, 40.0);
}

// No samples and no elapsed time: the rate must come out as 0 and not as the result of 0 / 0. The
// unsent request still keeps its entry in the report.
TEST(ScenarioReport, NothingRecorded) {
  ScenarioRequestCounts unsent;
  unsent.name = "a";
  ScenarioReport report = summarize_scenario("Shop", {unsent}, {}, 0.0);
  ASSERT_EQ(report.requests.size(), 1u);
  EXPECT_EQ(report.requests[0].figures.total_requests, 0u);
  EXPECT_DOUBLE_EQ(report.requests[0].figures.requests_per_sec, 0.0);
  EXPECT_DOUBLE_EQ(report.requests[0].figures.max_latency_ms, 0.0);
  EXPECT_EQ(report.totals.total_requests, 0u);
  EXPECT_EQ(report.iterations.completed, 0u);
}

}  // namespace
}  // namespace velmora::load
