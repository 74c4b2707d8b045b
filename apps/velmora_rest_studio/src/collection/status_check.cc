/*
 * Reads a list of accepted statuses into inclusive ranges and tests a status against them; an
 * empty set of ranges, which a successful parse never gives, stands for the default rule.
 */
#include "collection/status_check.h"
#include <velmora/text/unicode_text.h>

#include <algorithm>

namespace velmora::collection {

bool StatusCheck::passes(std::uint16_t status) const {
  if (ranges.empty()) return status < 400;
  return std::ranges::any_of(
      ranges, [&](const auto& range) { return status >= range.first && status <= range.second; });
}

std::expected<StatusCheck, std::string> read_status_check(std::string_view text) {
  StatusCheck check;
  std::string_view rest = text;
  while (true) {
    std::size_t comma = rest.find(',');
    std::string_view item = text::trim(rest.substr(0, comma));
    bool digit_first = item.size() == 3 && item[0] >= '1' && item[0] <= '5';
    bool exact = digit_first && std::ranges::all_of(item, [](char c) { return c >= '0' && c <= '9'; });
    bool family = digit_first && (item.substr(1) == "xx" || item.substr(1) == "XX");
    // An empty item fails here too, so "" and "200," are errors, as are "600" and the mixed "2xX".
    if (!exact && !family)
      return std::unexpected("'" + std::string(item) + "' is neither a status (200) nor a class (2xx)");
    auto first = static_cast<std::uint16_t>(family ? (item[0] - '0') * 100 : std::stoi(std::string(item)));
    // "3xx" becomes 300 to 399 and "201" becomes 201 to 201; stoi above sees only three checked
    // digits.
    check.ranges.emplace_back(first, family ? first + 99 : first);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return check;
}

}  // namespace velmora::collection
