// Thresholds: the expressions taken, the reasons for those refused, and the verdicts on one report.
#include "load/threshold.h"

#include "load/load.h"

#include <gtest/gtest.h>

namespace velmora::load {
namespace {

// 100 requests over 2 s, latencies 1 ms to 100 ms one each; 97 answered 200, one 404, two 503.
LoadTestReport sample_report() {
  LatencyHistogram histogram;
  for (std::uint64_t ms = 1; ms <= 100; ++ms) histogram.emplace_back(ms * 1000, 1);
  LoadTestReport report = summarize_load_test("http://127.0.0.1/", 100, 97, 3, 2.0, std::move(histogram));
  report.status_counts = {{200, 97}, {404, 1}, {503, 2}};
  return report;
}

TEST(Threshold, VerdictsOnOneReport) {
  struct Case {
    std::string expression;
    double observed;
    bool passed;
    std::string shown;
  };
  const Case cases[] = {
      {"p50<52ms", 51.0, true, "51.00 ms"},  // index 50 of the sorted list, as the report's p50
      {"p50<51ms", 51.0, false, "51.00 ms"},      {"p50<=51ms", 51.0, true, "51.00 ms"},
      {"p95<200ms", 96.0, true, "96.00 ms"},      {"p95>0.096s", 96.0, false, "96.00 ms"},
      {"p95>=0.096s", 96.0, true, "96.00 ms"},    {"p99.9<1s", 100.0, true, "100.00 ms"},
      {"p0==1ms", 1.0, true, "1.00 ms"},          {"min==1000us", 1.0, true, "1.00 ms"},
      {"max<100ms", 100.0, false, "100.00 ms"},   {"max<=0.1s", 100.0, true, "100.00 ms"},
      {"avg<50ms", 50.5, false, "50.50 ms"},      {"avg<50.6ms", 50.5, true, "50.50 ms"},
      {"errors<1%", 3.0, false, "3.00%"},         {"errors<=3%", 3.0, true, "3.00%"},
      {"error_count==0", 3.0, false, "3"},        {"error_count<4", 3.0, true, "3"},
      {"rps>=1000", 50.0, false, "50.0 req/sec"}, {"rps>49.5", 50.0, true, "50.0 req/sec"},
      {"status_5xx==0", 2.0, false, "2"},         {"status_5xx==2", 2.0, true, "2"},
      {"status_4xx==1", 1.0, true, "1"},
  };
  const LoadTestReport report = sample_report();
  for (const Case& c : cases) {
    auto threshold = parse_threshold(c.expression);
    ASSERT_TRUE(threshold) << c.expression << ": " << threshold.error();
    auto verdict = judge_threshold(*threshold, report);
    EXPECT_EQ(verdict.expression, c.expression);
    EXPECT_DOUBLE_EQ(verdict.observed, c.observed) << c.expression;
    EXPECT_EQ(verdict.passed, c.passed) << c.expression;
    EXPECT_EQ(observed_text(verdict), c.shown) << c.expression;
  }
}

TEST(Threshold, ARunWithoutRequests) {
  LoadTestReport empty = summarize_load_test("http://127.0.0.1/", 0, 0, 0, 0.0, {});
  for (const char* expression : {"p95<1ms", "errors<1%", "error_count==0", "max<1us"}) {
    auto verdict = judge_threshold(*parse_threshold(expression), empty);
    EXPECT_EQ(verdict.observed, 0.0) << expression;
    EXPECT_TRUE(verdict.passed) << expression;
  }
}

TEST(Threshold, ExpressionsRefused) {
  struct Case {
    std::string expression;
    std::string reason;
  };
  const Case cases[] = {
      {"p95", "missing comparison (expected <, <=, >, >= or ==)"},
      {"", "missing comparison (expected <, <=, >, >= or ==)"},
      {"<200ms", "missing metric before the comparison"},
      {"latency<200ms",
       "unknown metric 'latency' (expected pN, avg, min, max, errors, error_count, rps, status_4xx or "
       "status_5xx)"},
      {"p<200ms",
       "unknown metric 'p' (expected pN, avg, min, max, errors, error_count, rps, status_4xx or "
       "status_5xx)"},
      {"p9x<200ms", "unknown percentile 'p9x' (expected pN or pN.N, e.g. p95, p99.9)"},
      {"p.5<200ms", "unknown percentile 'p.5' (expected pN or pN.N, e.g. p95, p99.9)"},
      {"p100<200ms", "percentile 'p100' must be below p100"},
      {"p95=200ms", "unknown comparison (expected <, <=, >, >= or ==)"},
      {"p95=<200ms", "unknown comparison (expected <, <=, >, >= or ==)"},
      {"p95<", "missing or invalid limit after the comparison"},
      {"p95<-1ms", "missing or invalid limit after the comparison"},
      {"p95< 200ms", "missing or invalid limit after the comparison"},
      {"p95<200", "a latency limit needs a unit: us, ms or s (e.g. 200ms)"},
      {"p95<200m", "a latency limit needs a unit: us, ms or s (e.g. 200ms)"},
      {"avg<1%", "a latency limit needs a unit: us, ms or s (e.g. 200ms)"},
      {"errors<1", "an error rate is a percentage (e.g. 1%)"},
      {"errors<0.01ms", "an error rate is a percentage (e.g. 1%)"},
      {"error_count==0%", "unexpected '%' after the limit (a count or rate takes no unit)"},
      {"rps>=1000 ", "unexpected ' ' after the limit (a count or rate takes no unit)"},
  };
  for (const Case& c : cases) {
    auto threshold = parse_threshold(c.expression);
    ASSERT_FALSE(threshold) << c.expression;
    EXPECT_EQ(threshold.error(), c.reason) << c.expression;
  }
}

}  // namespace
}  // namespace velmora::load
