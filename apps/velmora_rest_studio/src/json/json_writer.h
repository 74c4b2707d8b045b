#pragma once
// Writing JSON as the program outputs it: compact (no white space) or indented (two spaces, no final line
// feed); doubles shortest round-trip with ".0" on whole values and null when not finite; non-ASCII text
// as is, invalid UTF-8 in strings as U+FFFD.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velmora::json {

enum class Layout { compact, indented };

std::string write(const nlohmann::ordered_json& value, Layout layout);
std::string write(const nlohmann::json& value, Layout layout);

// {"error":"..."} without white space.
std::string error_object(std::string_view message);

// {"error":"...","cause":"..."} without white space: a request that got no response.
std::string failure_object(std::string_view message, std::string_view cause);

}  // namespace velmora::json
