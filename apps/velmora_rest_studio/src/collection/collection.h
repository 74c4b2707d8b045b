#pragma once
// Postman Collection v2.1 text flattened into an ordered list of endpoints.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::collection {

struct ImportedEndpoint {
  std::string name;
  std::string method;
  std::string url;
  std::optional<std::string> description;
};

struct ImportedCollection {
  std::string collection_name;
  std::uint64_t total_endpoints = 0;
  std::vector<ImportedEndpoint> endpoints;
};

// Fails only on text that is not one well-formed JSON document: "Invalid JSON format: " + the fault.
std::expected<ImportedCollection, std::string> parse_postman_collection(std::string_view text);

}  // namespace velmora::collection
