#pragma once
// The reports of the shards of one load run, combined into the report of the whole run. Counts add up,
// and the figures come from the merged latency distribution by the same rule as one run's, so the
// merge reports exactly what one process would have for the same latencies.
#include "executor/utc_time.h"
#include "load/records.h"
#include "load/shard.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::load {

struct ShardReport {
  LoadTestReport report;
  Shard shard;
  std::string run_options;  // the whole run's options in one canonical text: equal for the shards of a run
  // Each option's canonical text by name, to say which one differs (empty when only the text is known).
  std::map<std::string, std::string> options;
  std::string run_id;       // empty in the reports of earlier versions
  std::string body_sha256;  // hex; empty without a body (or in the reports of earlier versions)
  // The reference clock less this shard's, when it measured one (load --wait-for URL).
  std::optional<std::chrono::microseconds> clock_offset;
  executor::UtcTime started_at;
  executor::UtcTime ended_at;
};

struct MergedReport {
  LoadTestReport report;  // elapsed time: how long at least one shard was running
  std::uint64_t shard_count = 0;
  std::vector<std::uint64_t> missing_shards;  // indices without a report, ascending
  std::string run_options;
  executor::UtcTime started_at;
  executor::UtcTime ended_at;
  std::string run_id;
  std::vector<std::uint64_t> interrupted_shards;  // indices of the shards interrupted before their end
  std::chrono::microseconds start_spread{0};      // from the first shard's start to the last one's
  bool on_reference_clock = false;                // every shard measured its clock: times are the reference's
  std::chrono::microseconds clock_skew{0};        // the largest difference between two shards' clocks
};

// Shards that started further apart than this are warned of: their figures mix a ramp with the run.
inline constexpr std::chrono::microseconds warned_start_spread = std::chrono::seconds(1);

// How far apart the shards of one run may have started before their reports are refused.
inline constexpr std::chrono::microseconds default_start_tolerance = std::chrono::seconds(10);

// Refuses reports of different runs (run id, shard count, options or target differ), a shard given
// twice, missing shards unless `allow_missing`, counts that do not add up or would overflow, and starts
// further apart than `start_tolerance`. Its time follows the number of latency values, not the counts.
std::expected<MergedReport, std::string> merge_shard_reports(
    std::span<const ShardReport> shards, bool allow_missing,
    std::chrono::microseconds start_tolerance = default_start_tolerance);

// Distributions summed per latency value, in ascending order.
LatencyHistogram merge_histograms(std::span<const LatencyHistogram> histograms);

}  // namespace velmora::load
