// The figures of a load-test report: counts, wall time, throughput, latency extremes, mean and percentiles.
#include "executor/executor.h"

#include <algorithm>

namespace velmora::executor {

namespace {

// The element just above the p-th fraction: index n*p truncated, no interpolation.
double percentile(const std::vector<double>& sorted, double p) {
  double position = static_cast<double>(sorted.size()) * p;
  auto index = position <= 0.0 ? std::uint64_t{0} : static_cast<std::uint64_t>(position);
  return index < sorted.size() ? sorted[index] : 0.0;
}

}  // namespace

LoadTestReport summarize_load_test(std::string target_url, std::uint64_t total_requests,
                                   std::uint64_t successful, std::uint64_t failed, double elapsed_secs,
                                   std::vector<double>& latencies) {
  // Latencies are finite and non-negative, so an unstable sort orders them exactly as a stable one would.
  std::ranges::sort(latencies);
  LoadTestReport report;
  report.target_url = std::move(target_url);
  report.total_requests = total_requests;
  report.successful = successful;
  report.failed = failed;
  report.elapsed_secs = elapsed_secs > 0.0 ? elapsed_secs : 0.0;
  report.requests_per_sec =
      report.elapsed_secs > 0.0 ? static_cast<double>(total_requests) / report.elapsed_secs : 0.0;
  if (!latencies.empty()) {
    double sum = 0.0;
    for (double latency : latencies) sum += latency;
    report.avg_latency_ms = sum / static_cast<double>(latencies.size());
    report.min_latency_ms = latencies.front();
    report.max_latency_ms = latencies.back();
  }
  report.p50_ms = percentile(latencies, 0.5);
  report.p90_ms = percentile(latencies, 0.9);
  report.p99_ms = percentile(latencies, 0.99);
  return report;
}

}  // namespace velmora::executor
