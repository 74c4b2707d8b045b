/*
 * Decides whether an offered version is higher than the current one by comparing numbers place by
 * place from the left. Both strings are first reduced to lists of 64-bit integers. Unreadable text
 * raises no error: an empty list counts as zeros, so it is newer than nothing.
 */
#include <velmora/text/unicode_text.h>
#include <velmora/version.h>
#include "velmora/updater.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace velmora::updater {

namespace {

// A piece parses as an unsigned 64-bit decimal with an optional leading '+'.
std::optional<std::uint64_t> parse_component(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  // The empty check is needed because all_of holds for an empty piece, such as the one between two
  // dots.
  if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Digits alone can still overflow 64 bits, which from_chars reports as an error.
  if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Pieces that do not parse are dropped, so "1.2.3-beta" reads as 1.2 and "1.x.3" as 1.3.
std::vector<std::uint64_t> components(std::string_view version) {
  version = text::trim(version);
  while (version.starts_with('v')) version.remove_prefix(1);
  std::vector<std::uint64_t> numbers;
  for (std::size_t start = 0;;) {
    std::size_t stop = version.find('.', start);
    // For the last piece stop is npos, and substr cuts the oversized length at the end.
    if (auto value = parse_component(version.substr(start, stop - start))) numbers.push_back(*value);
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return numbers;
}

}  // namespace

std::string_view running_version() {
  return program_version;
}

bool is_newer_version(std::string_view current, std::string_view available) {
  auto have = components(current);
  auto offered = components(available);
  std::size_t positions = std::max(have.size(), offered.size());
  for (std::size_t i = 0; i < positions; ++i) {
    std::uint64_t a = i < have.size() ? have[i] : 0;
    std::uint64_t b = i < offered.size() ? offered[i] : 0;
    if (a != b) return b > a;
  }
  return false;
}

}  // namespace velmora::updater
