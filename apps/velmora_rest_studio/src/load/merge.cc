#include "load/merge.h"

#include "load/load.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

namespace velmora::load {

namespace {

std::string shard_name(Shard shard) {
  return fmt::format("{}/{}", shard.index, shard.count);
}

// The sum, or nothing when it does not fit in a count.
std::optional<std::uint64_t> checked_sum(std::uint64_t a, std::uint64_t b) {
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
  return a + b;
}

// Adds each count of `from` to the same key's in `into`; false when a sum would overflow.
template <typename Key>
bool add_each(std::map<Key, std::uint64_t>& into, const std::map<Key, std::uint64_t>& from) {
  for (const auto& [key, count] : from) {
    auto sum = checked_sum(into[key], count);
    if (!sum) return false;
    into[key] = *sum;
  }
  return true;
}

// The first option whose value differs between two reports, as "name: this, not that".
std::string differing_option(const ShardReport& one, const ShardReport& other) {
  auto value = [](const ShardReport& s, const std::string& name) {
    auto it = s.options.find(name);
    return it == s.options.end() ? std::string("absent") : it->second;
  };
  std::set<std::string> names;
  for (const auto& [name, text] : one.options) names.insert(name);
  for (const auto& [name, text] : other.options) names.insert(name);
  for (const std::string& name : names)
    if (value(one, name) != value(other, name))
      return fmt::format(": {} is {} there, {} here", name, value(one, name), value(other, name));
  return "";
}

// A report whose counts do not add up is damaged or edited: merging it would hide that.
std::optional<std::string> check_counts(const ShardReport& s) {
  const LoadTestReport& r = s.report;
  auto refuse = [&s](std::string why) {
    return fmt::format("shard {}'s counts do not add up: {}", shard_name(s.shard), why);
  };
  if (r.successful > r.total_requests)
    return refuse(fmt::format("{} successful of {} requests", r.successful, r.total_requests));
  auto answered = checked_sum(r.successful, r.failed);
  if (!answered || *answered != r.total_requests)
    return refuse(fmt::format("{} successful and {} failed make not {} requests", r.successful, r.failed,
                              r.total_requests));
  std::uint64_t timed = 0;
  for (const auto& [micros, count] : r.latency_histogram) {
    auto sum = checked_sum(timed, count);
    if (!sum) return refuse("the latency histogram holds more than a count can");
    timed = *sum;
  }
  // Requests that ended without an answer count as failed, some without a latency.
  std::uint64_t unanswered = 0;
  for (const auto& [kind, count] : r.error_counts)
    unanswered = checked_sum(unanswered, count).value_or(std::numeric_limits<std::uint64_t>::max());
  if (timed > r.total_requests || r.total_requests - timed > unanswered)
    return refuse(fmt::format("the latency histogram holds {} of {} requests", timed, r.total_requests));
  return std::nullopt;
}

// How long at least one shard was running: the union of their intervals, so that a gap between shards
// that did not overlap counts for none of the throughput.
std::chrono::microseconds running_time(std::span<const ShardReport> shards) {
  std::vector<std::pair<executor::UtcTime, executor::UtcTime>> intervals;
  for (const ShardReport& s : shards) intervals.emplace_back(s.started_at, s.ended_at);
  std::ranges::sort(intervals);
  std::chrono::microseconds covered{0};
  executor::UtcTime reached = intervals.front().first;
  for (const auto& [start, end] : intervals) {
    if (end <= reached) continue;
    covered += std::chrono::duration_cast<std::chrono::microseconds>(end - std::max(start, reached));
    reached = end;
  }
  return covered;
}

// Every report of one run, each shard once; the indices without a report.
std::expected<std::vector<std::uint64_t>, std::string> check_one_run(std::span<const ShardReport> shards,
                                                                     std::chrono::microseconds tolerance) {
  if (shards.empty()) return std::unexpected("no shard reports to merge");
  const ShardReport& first = shards.front();
  std::vector<bool> seen(first.shard.count, false);
  auto earliest = std::ranges::min_element(shards, {}, &ShardReport::started_at);
  for (const ShardReport& s : shards) {
    if (s.run_id != first.run_id)
      return std::unexpected(fmt::format("shard {} belongs to run {}, shard {} to run {}",
                                         shard_name(s.shard), s.run_id.empty() ? "(none)" : s.run_id,
                                         shard_name(first.shard),
                                         first.run_id.empty() ? "(none)" : first.run_id));
    if (s.shard.count != first.shard.count)
      return std::unexpected(fmt::format("shard {} and shard {} belong to runs of different sizes",
                                         shard_name(s.shard), shard_name(first.shard)));
    if (s.report.target_url != first.report.target_url || s.run_options != first.run_options)
      return std::unexpected(fmt::format("shard {} was run with other options than shard {}{}",
                                         shard_name(s.shard), shard_name(first.shard),
                                         differing_option(s, first)));
    if (s.body_sha256 != first.body_sha256)
      return std::unexpected(
          fmt::format("shard {} sent another body than shard {} (their SHA-256 digests differ)",
                      shard_name(s.shard), shard_name(first.shard)));
    if (auto fault = check_counts(s)) return std::unexpected(*fault);
    if (s.started_at - earliest->started_at > tolerance)
      return std::unexpected(fmt::format(
          "shard {} started {:.3f} s after shard {}, more than the {:.3f} s allowed (--start-tolerance)",
          shard_name(s.shard), std::chrono::duration<double>(s.started_at - earliest->started_at).count(),
          shard_name(earliest->shard), std::chrono::duration<double>(tolerance).count()));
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
  // Callers check that the counts sum without overflow (check_counts and the totals in the merge).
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

std::expected<MergedReport, std::string> merge_shard_reports(std::span<const ShardReport> given,
                                                             bool allow_missing,
                                                             std::chrono::microseconds start_tolerance) {
  // When every shard measured its clock against the same reference, their times are put on that clock.
  std::vector<ShardReport> on_reference(given.begin(), given.end());
  bool measured = !given.empty() &&
                  std::ranges::all_of(given, [](const ShardReport& s) { return s.clock_offset.has_value(); });
  if (measured)
    for (ShardReport& s : on_reference) {
      s.started_at += *s.clock_offset;
      s.ended_at += *s.clock_offset;
    }
  std::span<const ShardReport> shards = on_reference;
  auto missing = check_one_run(shards, start_tolerance);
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
  merged.run_id = shards.front().run_id;
  merged.on_reference_clock = measured;
  if (measured) {
    auto [low, high] =
        std::ranges::minmax_element(given, {}, [](const ShardReport& s) { return *s.clock_offset; });
    merged.clock_skew = *high->clock_offset - *low->clock_offset;
  }
  std::uint64_t total = 0, successful = 0, failed = 0;
  std::vector<LatencyHistogram> histograms;
  std::set<std::string> protocols;
  LoadTestReport& report = merged.report;
  for (const ShardReport& s : shards) {
    // Each shard's successful and failed add up to its total, so the totals' sum bounds theirs.
    auto sum = checked_sum(total, s.report.total_requests);
    if (!sum) return std::unexpected("the shards' requests add up to more than a count can hold");
    total = *sum;
    successful += s.report.successful;
    failed += s.report.failed;
    histograms.push_back(s.report.latency_histogram);
    if (!add_each(report.status_counts, s.report.status_counts) ||
        !add_each(report.error_counts, s.report.error_counts))
      return std::unexpected("the shards' counts per status or error add up to more than a count can hold");
    if (s.report.interrupted) merged.interrupted_shards.push_back(s.shard.index);
    if (!s.report.protocol.empty()) protocols.insert(s.report.protocol);
    merged.started_at = std::min(merged.started_at, s.started_at);
    merged.ended_at = std::max(merged.ended_at, s.ended_at);
  }
  auto elapsed = std::chrono::duration<double>(running_time(shards)).count();
  merged.start_spread = std::chrono::duration_cast<std::chrono::microseconds>(
      std::ranges::max_element(shards, {}, &ShardReport::started_at)->started_at - merged.started_at);
  LoadTestReport figures = summarize_load_test(shards.front().report.target_url, total, successful, failed,
                                               elapsed, merge_histograms(histograms));
  figures.status_counts = std::move(report.status_counts);
  figures.error_counts = std::move(report.error_counts);
  // Shards of one run speak one protocol; should they differ, the report names each.
  figures.protocol = fmt::format("{}", fmt::join(protocols, ", "));
  figures.interrupted = !merged.interrupted_shards.empty();
  std::ranges::sort(merged.interrupted_shards);
  report = std::move(figures);
  return merged;
}

}  // namespace velmora::load
