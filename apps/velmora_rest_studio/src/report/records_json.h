#pragma once
// JSON renderings of the records, written as json_writer.h writes JSON; members follow the records'
// field order.
#include "collection/collection.h"
#include "collection/collection_run.h"
#include "executor/records.h"
#include "json/json_writer.h"
#include "load/records.h"
#include "load/threshold.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::report {

nlohmann::ordered_json to_json(const executor::ExecutionResult& result);
nlohmann::ordered_json to_json(const load::LoadTestReport& report);
// done, failed, total (null: bounded by the duration only), elapsed_secs, duration_secs (null: none), rate.
nlohmann::ordered_json to_json(const load::LoadProgress& progress);
nlohmann::ordered_json to_json(const collection::ImportedCollection& collection);
nlohmann::ordered_json to_json(const collection::RunReport& report);
// method, url, headers, body (null: none).
nlohmann::ordered_json to_json(const collection::SentRequest& request);

// The load report as `load --json` writes it: the report's members, then "options" (what was asked) and
// "interrupted".
nlohmann::ordered_json to_json(const load::LoadTestReport& report, const load::LoadOptions& options);

// The "thresholds" member of a load report given thresholds: {"expression", "observed", "passed"} each,
// observed in the metric's unit (milliseconds, a percentage, requests per second or a count).
nlohmann::ordered_json to_json(std::span<const load::ThresholdVerdict> verdicts);

std::string render(const executor::ExecutionResult& result, json::Layout layout);

// What `request --json` adds at the end of the record's members, each only when its option asks for it.
struct RequestDocumentParts {
  // -o: the file the body went to ("body_file"); the body's text is then not held, and response_body is "".
  std::optional<std::string> body_file;
  // -v: the exchange ("http_version", "remote_address", "timings", "redirects", "request_headers" of the
  // final request, "total_ms", "bytes_per_sec"), then the final head's fields in order, repeats included
  // ("response_header_lines", [name, value] pairs).
  const executor::ExchangeRecord* exchange = nullptr;
};
std::string render(const executor::ExecutionResult& result, const RequestDocumentParts& parts,
                   json::Layout layout);
std::string render(const load::LoadTestReport& report, json::Layout layout);
// The report, then "thresholds" judged on it when any were given (the dashboard's and MCP's load answer).
nlohmann::ordered_json to_json(const load::LoadTestReport& report,
                               std::span<const load::Threshold> thresholds);
std::string render(const load::LoadTestReport& report, std::span<const load::Threshold> thresholds,
                   json::Layout layout);
std::string render(const load::LoadProgress& progress, json::Layout layout);
std::string render(const collection::ImportedCollection& collection, json::Layout layout);
std::string render(const collection::RunReport& report, json::Layout layout);

// The import as the dashboard answers it, compact: each endpoint's own members, then "resolved", what the
// runner sends for it (`resolved` in endpoint order; an endpoint beyond its end has none).
std::string render_for_dashboard(const collection::ImportedCollection& collection,
                                 std::vector<collection::SentRequest> resolved);

}  // namespace velmora::report
