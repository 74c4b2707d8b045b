#pragma once
// Pass or fail a load run on a service level: expressions such as "p95<200ms", "errors<1%" or
// "rps>=1000", read once from the command line or a request's JSON and judged against the report.
#include "load/records.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::load {

// The exit status of a run that missed one of its thresholds.
inline constexpr int threshold_missed_status = 99;

enum class ThresholdMetric {
  percentile,   // latency at a fraction of the sorted list, as the report's p50/p90/p99
  average,      // avg
  minimum,      // min
  maximum,      // max
  error_rate,   // errors: failed requests as a percentage of all
  error_count,  // failed requests, non-2xx statuses and transport errors alike
  throughput,   // rps: requests per second
  status_4xx,   // responses with a status 400-499
  status_5xx,   // responses with a status 500-599
};

enum class ThresholdComparison { less, less_equal, greater, greater_equal, equal };

struct Threshold {
  std::string expression;  // as given
  ThresholdMetric metric = ThresholdMetric::percentile;
  double fraction = 0.0;  // for a percentile: p95 is 0.95
  ThresholdComparison comparison = ThresholdComparison::less;
  double limit = 0.0;           // in the unit written
  double unit_micros = 1000.0;  // for a latency: microseconds per unit of the limit (us 1, ms 1000, s 1e6)
};

// One expression; the reason names what is wrong with it.
std::expected<Threshold, std::string> parse_threshold(std::string_view expression);

struct ThresholdVerdict {
  std::string expression;
  ThresholdMetric metric = ThresholdMetric::percentile;
  // In the metric's own unit: milliseconds for a latency, a percentage for errors, requests per second
  // for rps, a count otherwise.
  double observed = 0.0;
  bool passed = false;
};

ThresholdVerdict judge_threshold(const Threshold& threshold, const LoadTestReport& report);
std::vector<ThresholdVerdict> judge_thresholds(std::span<const Threshold> thresholds,
                                               const LoadTestReport& report);

// The observed value as the terminal shows it: "12.30 ms", "0.50%", "1234.5 req/sec", "3".
std::string observed_text(const ThresholdVerdict& verdict);

}  // namespace velmora::load
