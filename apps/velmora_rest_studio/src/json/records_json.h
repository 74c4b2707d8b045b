#pragma once
// JSON renderings of the records, compact (no white space) or indented (two spaces, no final line feed).
// Members follow the records' field order; doubles are shortest round-trip with ".0" on whole values and
// null when not finite; non-ASCII text is written as is.
#include "collection/collection.h"
#include "collection/collection_run.h"
#include "executor/executor.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velmora::json {

enum class Layout { compact, indented };

nlohmann::ordered_json to_json(const executor::ExecutionResult& result);
nlohmann::ordered_json to_json(const executor::LoadTestReport& report);
// done, failed, total (null: bounded by the duration only), elapsed_secs, duration_secs (null: none), rate.
nlohmann::ordered_json to_json(const executor::LoadProgress& progress);
nlohmann::ordered_json to_json(const collection::ImportedCollection& collection);
nlohmann::ordered_json to_json(const collection::RunReport& report);

// The load report as `load --json` writes it: the report's members, then "options" (what was asked) and
// "interrupted".
nlohmann::ordered_json to_json(const executor::LoadTestReport& report, const executor::LoadOptions& options);

std::string render(const executor::ExecutionResult& result, Layout layout);
std::string render(const executor::LoadTestReport& report, Layout layout);
std::string render(const executor::LoadProgress& progress, Layout layout);
std::string render(const collection::ImportedCollection& collection, Layout layout);
std::string render(const collection::RunReport& report, Layout layout);

// Writes any JSON value by the rules above (invalid UTF-8 in strings becomes U+FFFD).
std::string write(const nlohmann::ordered_json& value, Layout layout);
std::string write(const nlohmann::json& value, Layout layout);

// {"error":"..."} without white space.
std::string error_object(std::string_view message);

// {"error":"...","cause":"..."} without white space: a request that got no response.
std::string failure_object(std::string_view message, std::string_view cause);

// The report followed by "options": what the run was asked (headers, body size, timeout, trust).
std::string render(const executor::LoadTestReport& report, const executor::LoadOptions& options,
                   Layout layout);

}  // namespace velmora::json
