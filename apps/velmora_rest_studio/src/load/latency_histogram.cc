#include "load/latency_histogram.h"

#include <algorithm>

namespace velmora::load {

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

}  // namespace velmora::load
