#pragma once
// The inputs of a run given as one JSON object, as the MCP tool and the dashboard API take them:
//   "collection_json"  the collection, as text (or as the object itself)          required
//   "variables"        object of name to value, overriding every other source     optional
//   "folder"           a folder name or an array of them                          optional
//   "iterations"       integer, at least 1                                        optional, 1
//   "expect_status"    e.g. "2xx" or "200,201"                                    optional, below 400
//   "bail"             boolean: stop at the first failed request                  optional, false
#include "collection/run_settings.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace velmora::collection {

struct RunArguments {
  std::string collection_text;
  RunSettings settings;
};

// Fails with the reason when a member is missing or of the wrong kind.
std::expected<RunArguments, std::string> read_run_arguments(const nlohmann::json& arguments);

}  // namespace velmora::collection
