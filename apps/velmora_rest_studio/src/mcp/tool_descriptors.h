#pragma once
// The descriptors of the tools, as "tools/list" returns them.
#include <nlohmann/json.hpp>

namespace velmora::mcp {

// An array: http_request, load_test, import_postman, run_collection.
const nlohmann::json& tool_descriptors();

}  // namespace velmora::mcp
