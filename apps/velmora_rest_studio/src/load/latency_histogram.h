#pragma once
// The exact distribution of a run's latencies in whole microseconds: a count per distinct value, so the
// memory of a load test follows how many different latencies it saw, not how many requests it sent.
#include "load/records.h"

#include <cstdint>
#include <span>
#include <unordered_map>

namespace velmora::load {

// Counts per microsecond value, filled by one thread.
class LatencyCounts {
 public:
  void add(std::uint64_t micros) { ++counts_[micros]; }

  // The counts of all, summed per value, in ascending order.
  static LatencyHistogram merged(std::span<const LatencyCounts* const> all);

 private:
  std::unordered_map<std::uint64_t, std::uint64_t> counts_;
};

}  // namespace velmora::load
