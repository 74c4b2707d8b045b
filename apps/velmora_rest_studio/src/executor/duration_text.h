#pragma once
// Durations as people write them for a load run: "30s", "5m", "1h", "250ms", "1m30s", "1.5h".
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace velmora::executor {

// The longest run a duration may ask for: 100 days.
inline constexpr std::chrono::milliseconds longest_duration{100LL * 24 * 3'600'000};

// One or more <number><unit> parts (units ms, s, m, h; a number may have a fraction), summed; positive,
// at most 100 days. The error text says what is wrong with the text.
std::expected<std::chrono::milliseconds, std::string> parse_duration(std::string_view text);

}  // namespace velmora::executor
