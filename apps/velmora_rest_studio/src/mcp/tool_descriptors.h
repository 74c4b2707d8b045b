#pragma once
// The descriptors of the three tools, as "tools/list" returns them.
#include <nlohmann/json.hpp>

namespace velmora::mcp {

// An array: http_request, load_test, import_postman.
const nlohmann::json& tool_descriptors();

}  // namespace velmora::mcp
