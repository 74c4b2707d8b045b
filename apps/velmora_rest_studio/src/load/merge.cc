#include "load/merge.h"

#include "load/load.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

namespace velmora::load {

namespace {

std::string shard_name(Shard shard) {
  return fmt::format("{}/{}", shard.index, shard.count);
}

// Every report of one run, each shard once; the indices without a report.
std::expected<std::vector<std::uint64_t>, std::string> check_one_run(std::span<const ShardReport> shards) {
  if (shards.empty()) return std::unexpected("no shard reports to merge");
  const ShardReport& first = shards.front();
  std::vector<bool> seen(first.shard.count, false);
  for (const ShardReport& s : shards) {
    if (s.shard.count != first.shard.count)
      return std::unexpected(fmt::format("shard {} and shard {} belong to runs of different sizes",
                                         shard_name(s.shard), shard_name(first.shard)));
    if (s.report.target_url != first.report.target_url || s.run_options != first.run_options)
      return std::unexpected(fmt::format("shard {} was run with other options than shard {}",
                                         shard_name(s.shard), shard_name(first.shard)));
    if (seen[s.shard.index])
      return std::unexpected(fmt::format("shard {} is given twice", shard_name(s.shard)));
    seen[s.shard.index] = true;
  }
  std::vector<std::uint64_t> missing;
  for (std::uint64_t i = 0; i < seen.size(); ++i)
    if (!seen[i]) missing.push_back(i);
  return missing;
}

}  // namespace

LatencyHistogram merge_histograms(std::span<const LatencyHistogram> histograms) {
  LatencyHistogram all;
  for (const LatencyHistogram& h : histograms) all.insert(all.end(), h.begin(), h.end());
  std::ranges::sort(all);
  LatencyHistogram merged;
  for (const auto& [micros, count] : all) {
    if (!merged.empty() && merged.back().first == micros)
      merged.back().second += count;
    else
      merged.emplace_back(micros, count);
  }
  return merged;
}

std::expected<MergedReport, std::string> merge_shard_reports(std::span<const ShardReport> shards,
                                                             bool allow_missing) {
  auto missing = check_one_run(shards);
  if (!missing) return std::unexpected(missing.error());
  if (!missing->empty() && !allow_missing) {
    std::vector<std::string> names;
    for (std::uint64_t i : *missing) names.push_back(shard_name({i, shards.front().shard.count}));
    return std::unexpected(fmt::format("missing {} {} (--allow-missing merges the others)",
                                       names.size() == 1 ? "shard" : "shards", fmt::join(names, ", ")));
  }

  MergedReport merged;
  merged.shard_count = shards.front().shard.count;
  merged.missing_shards = std::move(*missing);
  merged.run_options = shards.front().run_options;
  merged.started_at = shards.front().started_at;
  merged.ended_at = shards.front().ended_at;
  std::uint64_t total = 0, successful = 0, failed = 0;
  std::vector<LatencyHistogram> histograms;
  std::set<std::string> protocols;
  LoadTestReport& report = merged.report;
  for (const ShardReport& s : shards) {
    total += s.report.total_requests;
    successful += s.report.successful;
    failed += s.report.failed;
    histograms.push_back(s.report.latency_histogram);
    for (const auto& [status, count] : s.report.status_counts) report.status_counts[status] += count;
    for (const auto& [kind, count] : s.report.error_counts) report.error_counts[kind] += count;
    if (!s.report.protocol.empty()) protocols.insert(s.report.protocol);
    merged.started_at = std::min(merged.started_at, s.started_at);
    merged.ended_at = std::max(merged.ended_at, s.ended_at);
  }
  auto elapsed = std::chrono::duration<double>(merged.ended_at - merged.started_at).count();
  LoadTestReport figures = summarize_load_test(shards.front().report.target_url, total, successful, failed,
                                               elapsed, merge_histograms(histograms));
  figures.status_counts = std::move(report.status_counts);
  figures.error_counts = std::move(report.error_counts);
  // Shards of one run speak one protocol; should they differ, the report names each.
  figures.protocol = fmt::format("{}", fmt::join(protocols, ", "));
  report = std::move(figures);
  return merged;
}

}  // namespace velmora::load
