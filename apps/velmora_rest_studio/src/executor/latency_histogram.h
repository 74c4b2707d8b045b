#pragma once
// Latencies in whole microseconds and their exact distribution: a count per distinct value, so the memory
// of a load test follows how many different latencies it saw, not how many requests it sent.
#include "executor/executor.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <unordered_map>

namespace velmora::executor {

// Elapsed time truncated to whole microseconds (0 for negative times).
std::uint64_t to_latency_us(std::chrono::steady_clock::duration elapsed);
// Microseconds as the milliseconds every report shows.
double latency_us_to_ms(std::uint64_t micros);

// Counts per microsecond value, filled by one thread.
class LatencyCounts {
 public:
  void add(std::uint64_t micros) { ++counts_[micros]; }
  std::uint64_t distinct() const { return counts_.size(); }

  // The counts of all, summed per value, in ascending order.
  static LatencyHistogram merged(std::span<const LatencyCounts* const> all);

 private:
  std::unordered_map<std::uint64_t, std::uint64_t> counts_;
};

}  // namespace velmora::executor
