/*
 * Sums number and unit parts as doubles in milliseconds and rounds once at the end, so small
 * fractions add up: "0.3ms0.3ms" gives 1 ms. Text is taken from the front until none is left, and
 * the first unreadable part ends the parse with an error.
 */
#include "executor/duration_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace velmora::executor {

namespace {

// Longer units first, so that "ms" is not read as "m" followed by garbage.
constexpr std::array<std::pair<std::string_view, double>, 4> units{{
    {"ms", 1.0},
    {"h", 3'600'000.0},
    {"m", 60'000.0},
    {"s", 1'000.0},
}};

constexpr double max_millis = static_cast<double>(longest_duration.count());

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.';
}

}  // namespace

std::expected<std::chrono::milliseconds, std::string> parse_duration(std::string_view text) {
  if (text.empty()) return std::unexpected("empty duration (expected e.g. 30s, 5m or 1h)");
  double millis = 0.0;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t digits = 0;
    while (digits < rest.size() && is_number_char(rest[digits])) ++digits;
    double number = 0.0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, number, std::chars_format::fixed);
    // The number must use up the whole run: "1.2.3s" stops at the second dot and is refused, as is
    // a lone ".".
    if (digits == 0 || ec != std::errc() || end != rest.data() + digits)
      return std::unexpected("invalid duration (expected e.g. 30s, 5m or 1h)");
    rest.remove_prefix(digits);
    const auto* unit = std::ranges::find_if(units, [&](const auto& u) { return rest.starts_with(u.first); });
    if (unit == units.end())
      return std::unexpected("missing or unknown unit in duration (use ms, s, m or h)");
    rest.remove_prefix(unit->first.size());
    millis += number * unit->second;
    // Checked after each part, so llround below gets at most 8,640,000,000.
    if (millis > max_millis) return std::unexpected("duration too long (at most 100 days)");
  }
  auto rounded = std::llround(millis);
  // "0.4ms" rounds to 0 and is refused like "0s".
  if (rounded <= 0) return std::unexpected("duration must be longer than zero");
  return std::chrono::milliseconds(rounded);
}

}  // namespace velmora::executor
