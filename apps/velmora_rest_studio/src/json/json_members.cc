#include "json/json_members.h"

#include <utility>

namespace velmora::json {

const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

nlohmann::json* member(nlohmann::json& value, const char* key) {
  return const_cast<nlohmann::json*>(member(std::as_const(value), key));
}

const std::string* string_member(const nlohmann::json& value, const char* key) {
  const nlohmann::json* found = member(value, key);
  return found != nullptr && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

std::string scalar_text(const nlohmann::json* value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

}  // namespace velmora::json
