#pragma once
// Arguments of a tool call held against the tool's input schema, for clients that read the schemas: the
// few keywords the descriptors use (type, enum, minimum, exclusiveMinimum, maximum, required,
// additionalProperties, items, anyOf), so the schema a host sees is the rule the server applies.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace velmora::mcp {

// Error: what is wrong and what would be right, naming the argument ("total_requests must be an integer
// of at least 1; it is the string \"5\"").
std::expected<void, std::string> check_arguments(const nlohmann::json& arguments,
                                                 const nlohmann::json& schema);

}  // namespace velmora::mcp
