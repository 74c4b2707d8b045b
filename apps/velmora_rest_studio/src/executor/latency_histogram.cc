/*
 * Converts elapsed times to microseconds and milliseconds, and merges per-thread latency counts
 * into one sorted histogram by copying all pairs together, sorting them and folding equal values.
 */
#include "executor/latency_histogram.h"

#include <algorithm>

namespace velmora::executor {

std::uint64_t to_latency_us(std::chrono::steady_clock::duration elapsed) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  return micros <= 0 ? 0 : static_cast<std::uint64_t>(micros);
}

double latency_us_to_ms(std::uint64_t micros) {
  return static_cast<double>(micros) / 1000.0;
}

double to_latency_ms(std::chrono::steady_clock::duration elapsed) {
  return latency_us_to_ms(to_latency_us(elapsed));
}

LatencyHistogram LatencyCounts::merged(std::span<const LatencyCounts* const> all) {
  LatencyHistogram pairs;
  std::size_t size = 0;
  for (const LatencyCounts* counts : all) size += counts->counts_.size();
  pairs.reserve(size);
  for (const LatencyCounts* counts : all)
    pairs.insert(pairs.end(), counts->counts_.begin(), counts->counts_.end());
  std::ranges::sort(pairs);
  // Equal values from different threads become one pair, in place.
  std::size_t kept = 0;
  // Sorting has put equal values side by side, so (5,2), (5,1), (9,4) folds to (5,3), (9,4). kept
  // never passes i, so no unread pair is overwritten.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (kept > 0 && pairs[kept - 1].first == pairs[i].first) {
      pairs[kept - 1].second += pairs[i].second;
    } else {
      pairs[kept++] = pairs[i];
    }
  }
  pairs.resize(kept);
  return pairs;
}

}  // namespace velmora::executor
