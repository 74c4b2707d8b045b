#pragma once
// Wall-clock instants as RFC 3339 text: when the shards of a run start together, and when a shard's run
// began and ended.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace velmora::executor {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

// "2026-12-16T08:00:00Z", with optional fraction (digits past microseconds are dropped) and a numeric
// offset instead of Z ("+01:00"); 'T' and 'Z' may be lower case.
std::expected<UtcTime, std::string> parse_utc_time(std::string_view text);

// "2026-12-16T08:00:00.123456Z": always six fractional digits, always Z.
std::string format_utc_time(UtcTime time);

UtcTime utc_now();

// Sleeps until `time` by the system clock. Returns how long ago it was when it had already passed, else
// zero.
std::chrono::microseconds sleep_until(UtcTime time);

}  // namespace velmora::executor
