#pragma once
// Strict reading of one whole JSON document: only JSON white space around it, arrays and objects
// nested at most 127 deep, strings kept exactly, a later duplicate key replacing the earlier one.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace velmora::json {

inline constexpr int max_depth = 127;

// On failure: a one-line description of the fault naming its line and column.
std::expected<nlohmann::json, std::string> read_document(std::string_view text);

}  // namespace velmora::json
