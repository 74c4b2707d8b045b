#pragma once
// Strict reading of one whole JSON document: only JSON white space around it, arrays and objects
// nested at most 127 deep, strings kept exactly, a later duplicate key replacing the earlier one.
// Numbers beyond the range of a double are valid JSON: they are read as +/- infinity, for the caller to
// skip or refuse as out of range where it uses a number.
#include <nlohmann/json.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velmora::json {

inline constexpr int max_depth = 127;

// On failure: a one-line description of the fault naming its line and column (quoted input is cut at
// a character boundary).
std::expected<nlohmann::json, std::string> read_document(std::string_view text);

// Which object members a reader keeps: the others are dropped as they are read, so they cost no memory.
struct KeptMembers {
  std::span<const std::string_view> names;
  bool top_level_only = true;      // when true, members of nested objects are all kept
  bool refuse_duplicates = false;  // a kept top-level member given twice is a fault
};

std::expected<nlohmann::json, std::string> read_document(std::string_view text, const KeptMembers& kept);

}  // namespace velmora::json
