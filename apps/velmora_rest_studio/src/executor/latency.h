#pragma once
// Latencies as every report counts them: elapsed time truncated to whole microseconds, shown in
// milliseconds.
#include <chrono>
#include <cstdint>

namespace velmora::executor {

// Elapsed time truncated to whole microseconds (0 for negative times).
std::uint64_t to_latency_us(std::chrono::steady_clock::duration elapsed);
// Microseconds as the milliseconds every report shows.
double latency_us_to_ms(std::uint64_t micros);
// Elapsed time truncated to whole microseconds, in milliseconds.
double to_latency_ms(std::chrono::steady_clock::duration elapsed);

}  // namespace velmora::executor
