#pragma once
// The descriptors of the tools, as "tools/list" returns them.
#include "mcp/protocol_versions.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace velmora::mcp {

// An array: http_request, load_test, import_postman, run_collection, as the first version lists them.
const nlohmann::json& tool_descriptors();

// The same tools for a client of `era`: from 2025-03-26 the checked schemas, fuller descriptions and
// annotations; from 2025-06-18 titles and output schemas too.
nlohmann::json tool_descriptors(const Era& era);

// The input schema that arguments of `tool` are checked against for current clients; null for a tool
// that does not exist.
const nlohmann::json* checked_input_schema(std::string_view tool);

}  // namespace velmora::mcp
