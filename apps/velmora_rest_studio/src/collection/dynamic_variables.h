#pragma once
// The desktop app's dynamic variables ("{{$randomEmail}}"): a fresh value at each use, from small word
// lists of our own where the value is a word.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::collection {

// A fresh value for a dynamic name ("$guid", "$randomFirstName", …); none when the name is not one.
std::optional<std::string> dynamic_value(std::string_view name);

// Every dynamic name, in the order of the desktop app's list.
std::vector<std::string_view> dynamic_names();

}  // namespace velmora::collection
