#pragma once
// Request header fields as the program sends them: names are tokens and go out lower-cased, values
// hold no control characters but tab.
#include <map>
#include <string>
#include <string_view>

namespace velmora::http {

// Lower-cased name → value; a name given twice keeps its later value.
using HeaderFields = std::map<std::string, std::string>;

bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

// The name in ASCII lower case.
std::string lower_case_name(std::string_view name);

// The fields under lower-case names; of names equal but for case, the last in map order wins.
HeaderFields with_lower_case_names(const std::map<std::string, std::string>& fields);

}  // namespace velmora::http
