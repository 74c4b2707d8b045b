/*
 * Checks header names and values for characters that may not stand in a header line, and folds
 * names to lower case.
 */
#include "velmora/http/header_fields.h"

#include <algorithm>

namespace velmora::http {

namespace {

bool is_token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool valid_header_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, is_token_char);
}

bool valid_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](char ch) {
    // Where char is signed, a byte such as 0xE9 would be negative and fail the 0x20 test.
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

std::string lower_case_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

HeaderFields with_lower_case_names(const std::map<std::string, std::string>& fields) {
  HeaderFields lowered;
  // The map yields upper case before lower, so given both "Accept" and "accept", the value of
  // "accept" stays.
  for (const auto& [name, value] : fields) lowered[lower_case_name(name)] = value;
  return lowered;
}

}  // namespace velmora::http
