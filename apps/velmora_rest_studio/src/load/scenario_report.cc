// Per-request and per-iteration figures of a scenario, each from its own exact distribution, and the
// totals from their sum by the rule of a single-URL run.
#include "load/scenario_report.h"

#include "load/load.h"
#include "load/merge.h"

namespace velmora::load {

namespace {

// The number of samples, not of buckets: {1000: 10, 2000: 9, 9000: 1} gives 20.
std::uint64_t sum(const LatencyHistogram& histogram) {
  std::uint64_t n = 0;
  for (const auto& [micros, count] : histogram) n += count;
  return n;
}

// Only statuses from 200 to 299 count. Redirects and error statuses thus end up among the
// failures, which the caller gets by subtraction.
std::uint64_t successful(const std::map<std::uint16_t, std::uint64_t>& statuses) {
  std::uint64_t ok = 0;
  for (const auto& [status, count] : statuses)
    if (status >= 200 && status < 300) ok += count;
  return ok;
}

}  // namespace

ScenarioReport summarize_scenario(std::string name, std::vector<ScenarioRequestCounts> requests,
                                  LatencyHistogram iteration_durations, double elapsed_secs) {
  ScenarioReport report;
  std::vector<LatencyHistogram> all;
  std::map<std::uint16_t, std::uint64_t> statuses;
  std::map<std::string, std::uint64_t> errors;
  std::uint64_t total = 0;
  std::uint64_t ok = 0;
  // Taken by non-const reference because the parts of `counts` are moved into the report. Whatever
  // the totals need must be added up or copied before those moves.
  for (ScenarioRequestCounts& counts : requests) {
    std::uint64_t count = sum(counts.latency_histogram);
    std::uint64_t ok_here = successful(counts.status_counts);
    for (const auto& [status, n] : counts.status_counts) statuses[status] += n;
    for (const auto& [kind, n] : counts.error_counts) errors[kind] += n;
    total += count;
    ok += ok_here;
    // A copy, since the histogram itself is moved into this request's figures below, while the
    // merge after the loop needs all of them.
    all.push_back(counts.latency_histogram);
    ScenarioRequestFigures figures{.folder_path = std::move(counts.folder_path),
                                   .name = std::move(counts.name),
                                   .figures = {},
                                   .p95_ms = latency_percentile(counts.latency_histogram, 0.95)};
    // The failures are the rest after the successes: 20 samples with 18 successes give 2. The
    // values are unsigned, so this relies on each counted status having a latency sample;
    // otherwise the subtraction would wrap.
    figures.figures = summarize_load_test(figures.name, count, ok_here, count - ok_here, elapsed_secs,
                                          std::move(counts.latency_histogram));
    figures.figures.status_counts = std::move(counts.status_counts);
    figures.figures.error_counts = std::move(counts.error_counts);
    report.requests.push_back(std::move(figures));
  }
  // Percentiles of single requests cannot be combined into one for the whole, so the totals are
  // worked out again from the merged distribution.
  report.totals =
      summarize_load_test(std::move(name), total, ok, total - ok, elapsed_secs, merge_histograms(all));
  report.totals.status_counts = std::move(statuses);
  report.totals.error_counts = std::move(errors);
  // The count and percentiles are read before the histogram is moved into the report.
  report.iterations.completed = sum(iteration_durations);
  report.iterations.p50_ms = latency_percentile(iteration_durations, 0.5);
  report.iterations.p95_ms = latency_percentile(iteration_durations, 0.95);
  report.iterations.p99_ms = latency_percentile(iteration_durations, 0.99);
  report.iterations.duration_histogram = std::move(iteration_durations);
  return report;
}

}  // namespace velmora::load
