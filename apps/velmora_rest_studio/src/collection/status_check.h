#pragma once
// Which response statuses count as a pass: below 400 by default, or a list such as "2xx" or "200,201,3xx".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::collection {

struct StatusCheck {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;  // inclusive; empty: any status below 400
  bool passes(std::uint16_t status) const;
};

std::expected<StatusCheck, std::string> read_status_check(std::string_view text);

}  // namespace velmora::collection
