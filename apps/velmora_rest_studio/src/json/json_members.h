#pragma once
// Looking up members of a JSON document without throwing: a missing member, or a value of another kind,
// reads as absent.
#include <nlohmann/json.hpp>

#include <string>

namespace velmora::json {

// The member `key` when `value` is an object that has it; null otherwise.
const nlohmann::json* member(const nlohmann::json& value, const char* key);
// The same in a document that its reader may take apart.
nlohmann::json* member(nlohmann::json& value, const char* key);

// The member `key` when it holds a string; null otherwise.
const std::string* string_member(const nlohmann::json& value, const char* key);

// A scalar as text: strings as they are, numbers and booleans as JSON writes them, null or absent as "";
// arrays and objects as compact JSON.
std::string scalar_text(const nlohmann::json* value);

}  // namespace velmora::json
