// The figures of a load-test report: counts, wall time, throughput, latency extremes, mean and percentiles,
// all read from the exact latency distribution.
#include "executor/latency.h"
#include "load/latency_histogram.h"
#include "load/load.h"

#include <algorithm>
#include <cmath>

namespace velmora::load {

namespace {

double percentile(const LatencyHistogram& histogram, std::uint64_t n, double p) {
  auto micros = percentile_micros(histogram, n, p);
  return micros ? executor::latency_us_to_ms(*micros) : 0.0;
}

// The mean as the sorted list gives it: every latency added in ascending order. Floating-point addition
// is not associative, so each value is added as often as it occurred rather than multiplied by its count
// (repeated_sum does that in steps that do not grow with the count).
double mean(const LatencyHistogram& histogram, std::uint64_t n) {
  double sum = 0.0;
  for (const auto& [micros, count] : histogram)
    sum = repeated_sum(sum, executor::latency_us_to_ms(micros), count);
  return sum / static_cast<double>(n);
}

}  // namespace

std::optional<std::uint64_t> percentile_micros(const LatencyHistogram& histogram, std::uint64_t n, double p) {
  // The element just above the p-th fraction of the sorted latencies: index n*p truncated, no interpolation.
  double position = static_cast<double>(n) * p;
  auto index = position <= 0.0 ? std::uint64_t{0} : static_cast<std::uint64_t>(position);
  if (index >= n) return std::nullopt;
  std::uint64_t seen = 0;
  for (const auto& [micros, count] : histogram) {
    seen += count;
    if (index < seen) return micros;
  }
  return std::nullopt;
}

double repeated_sum(double sum, double value, std::uint64_t count) {
  // Within one binade the spacing of doubles is fixed, and adding the same value moves the sum by the same
  // step each time once a tie has rounded it to even; so the additions that keep the sum below the next
  // power of two are one exact multiplication (fewer than 2^53 spacings fit in a binade).
  while (count > 0) {
    double next = sum + value;
    --count;
    if (next == sum || !std::isfinite(next)) return next;  // further additions change nothing
    sum = next;
    if (count < 2) continue;
    double second = sum + value;
    double third = second + value;
    count -= 2;
    sum = third;
    // All three in one binade: the second addition started on its spacing, so a tie left it even.
    int first_exponent = 0, second_exponent = 0, exponent = 0;
    std::frexp(next, &first_exponent);
    std::frexp(second, &second_exponent);
    std::frexp(third, &exponent);
    if (count == 0 || first_exponent != exponent || second_exponent != exponent) continue;
    double step = third - second;  // exact: both in one binade
    double limit = std::ldexp(1.0, exponent);
    double room = std::floor((limit - third) / step);
    if (room < 2.0) continue;
    // One step of margin for the rounding of the division: the sum stays below the limit.
    auto steps = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(room) - 1);
    sum = third + static_cast<double>(steps) * step;
    count -= steps;
  }
  return sum;
}

double latency_percentile(const LatencyHistogram& histogram, double p) {
  std::uint64_t n = 0;
  for (const auto& [micros, count] : histogram) n += count;
  return percentile(histogram, n, p);
}

LoadTestReport summarize_load_test(std::string target_url, std::uint64_t total_requests,
                                   std::uint64_t successful, std::uint64_t failed, double elapsed_secs,
                                   LatencyHistogram latencies) {
  LoadTestReport report;
  report.target_url = std::move(target_url);
  report.total_requests = total_requests;
  report.successful = successful;
  report.failed = failed;
  report.elapsed_secs = elapsed_secs > 0.0 ? elapsed_secs : 0.0;
  report.requests_per_sec =
      report.elapsed_secs > 0.0 ? static_cast<double>(total_requests) / report.elapsed_secs : 0.0;
  std::uint64_t n = 0;
  for (const auto& [micros, count] : latencies) n += count;
  if (n > 0) {
    report.avg_latency_ms = mean(latencies, n);
    report.min_latency_ms = executor::latency_us_to_ms(latencies.front().first);
    report.max_latency_ms = executor::latency_us_to_ms(latencies.back().first);
  }
  report.p50_ms = percentile(latencies, n, 0.5);
  report.p90_ms = percentile(latencies, n, 0.9);
  report.p99_ms = percentile(latencies, n, 0.99);
  report.latency_histogram = std::move(latencies);
  return report;
}

}  // namespace velmora::load
