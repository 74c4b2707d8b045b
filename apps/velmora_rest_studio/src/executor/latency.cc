/*
 * Converts elapsed time to milliseconds in two steps, first cutting it to whole microseconds, so
 * 1,999 ns becomes 1 us and then 0.001 ms.
 */
#include "executor/latency.h"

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

}  // namespace velmora::executor
