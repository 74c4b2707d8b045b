#pragma once
// The reports of the shards of one load run, combined into the report of the whole run. Counts add up,
// and the figures come from the merged latency distribution by the same rule as one run's, so the
// merge reports exactly what one process would have for the same latencies.
#include "executor/utc_time.h"
#include "load/records.h"
#include "load/shard.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace velmora::load {

struct ShardReport {
  LoadTestReport report;
  Shard shard;
  std::string run_options;  // the whole run's options in one canonical text: equal for the shards of a run
  executor::UtcTime started_at;
  executor::UtcTime ended_at;
};

struct MergedReport {
  LoadTestReport report;  // elapsed time from the earliest start to the latest end
  std::uint64_t shard_count = 0;
  std::vector<std::uint64_t> missing_shards;  // indices without a report, ascending
  std::string run_options;
  executor::UtcTime started_at;
  executor::UtcTime ended_at;
};

// Refuses reports of different runs (shard count, options or target differ), a shard given twice, and
// missing shards unless `allow_missing`.
std::expected<MergedReport, std::string> merge_shard_reports(std::span<const ShardReport> shards,
                                                             bool allow_missing);

// Distributions summed per latency value, in ascending order.
LatencyHistogram merge_histograms(std::span<const LatencyHistogram> histograms);

}  // namespace velmora::load
