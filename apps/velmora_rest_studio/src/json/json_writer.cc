#include "json/json_writer.h"

namespace velmora::json {

using nlohmann::ordered_json;

std::string write(const ordered_json& value, Layout layout) {
  return value.dump(layout == Layout::compact ? -1 : 2, ' ', false, ordered_json::error_handler_t::replace);
}

std::string write(const nlohmann::json& value, Layout layout) {
  return value.dump(layout == Layout::compact ? -1 : 2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string failure_object(std::string_view message, std::string_view cause) {
  return write(ordered_json{{"error", std::string(message)}, {"cause", std::string(cause)}}, Layout::compact);
}

std::string error_object(std::string_view message) {
  return write(ordered_json{{"error", std::string(message)}}, Layout::compact);
}

}  // namespace velmora::json
