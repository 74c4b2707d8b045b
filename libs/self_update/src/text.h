#pragma once
// Small text helpers of the updater.
#include <string_view>

namespace velmora::updater::detail {

// Leading and trailing white space (the Unicode White_Space property) removed.
std::string_view trim_white_space(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// Same length and the same bytes once ASCII letters are folded to one case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace velmora::updater::detail
