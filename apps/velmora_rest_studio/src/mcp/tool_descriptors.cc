#include "mcp/tool_descriptors.h"

#include "executor/records.h"
#include "load/records.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::mcp {

using nlohmann::json;

namespace {

json property(const char* type, const std::string& description) {
  return json{{"type", type}, {"description", description}};
}

// Schemas carry no "default": the defaults are stated in the descriptions only.
json descriptor(const char* name, const char* description, json properties,
                std::vector<std::string> required) {
  return json{{"name", name},
              {"description", description},
              {"inputSchema",
               json{{"type", "object"}, {"properties", std::move(properties)}, {"required", required}}}};
}

json build_descriptors() {
  // Any token is sent, upper-cased: PURGE, PROPFIND, a method of one's own.
  json method =
      property("string", "HTTP Method (GET, POST, PUT, DELETE, PATCH, HEAD, OPTIONS or any other token)");
  method["pattern"] = "^[!#$%&'*+.^_`|~0-9A-Za-z-]+$";
  json folder =
      property("string", "Run only the folder of this name (any depth), or the folders of an array of names");
  folder["type"] = {"string", "array"};
  folder["items"] = json{{"type", "string"}};
  return json::array({
      descriptor(
          "http_request",
          "Executes a sub-millisecond HTTP/REST request (GET, POST, PUT, DELETE, PATCH) and returns status, "
          "latency, headers, and body",
          json{{"method", std::move(method)},
               {"url", property("string", "Target HTTP/HTTPS URL")},
               {"headers", property("object", "Optional HTTP request headers key-value map")},
               {"body", property("string", "Optional request body string (JSON/Text)")},
               {"timeout_s", property("number", fmt::format("Optional total time the request may take, in "
                                                            "seconds (default: {})",
                                                            executor::default_timeout.count()))},
               {"insecure",
                property("boolean", "Optional: skip TLS certificate verification (default: false)")}},
          {"method", "url"}),
      descriptor(
          "load_test",
          "Runs a high-performance lock-free load test benchmark against an API endpoint and returns "
          "p50/p90/p99 latency metrics and throughput",
          json{{"url", property("string", "Target URL to benchmark")},
               {"concurrency", property("integer", fmt::format("Concurrent virtual workers (default: {})",
                                                               load::default_concurrency))},
               {"total_requests", property("integer", fmt::format("Total requests to dispatch (default: {})",
                                                                  load::default_total_requests))},
               {"method",
                property("string", fmt::format("HTTP Method (default: '{}')", load::default_method))},
               {"body", property("string", "Optional request payload")},
               {"headers", property("object", "Optional HTTP request headers sent with every request")},
               {"timeout_s", property("number", fmt::format("Optional total time one request may take, in "
                                                            "seconds (default: {})",
                                                            executor::default_timeout.count()))},
               {"insecure", property("boolean",
                                     "Optional: skip TLS certificate verification (default: "
                                     "false)")},
               {"duration_s", property("number",
                                       "Optional: fire requests for this many seconds; with total_requests, "
                                       "whichever ends first, without it the duration alone")},
               {"rate", property("number",
                                 "Optional: requests per second for the whole run, started at fixed "
                                 "intervals (latency counts from each scheduled start)")}},
          {"url"}),
      descriptor("import_postman",
                 "Parses and inspects a Postman v2.1 collection JSON string into structured API endpoints",
                 json{{"collection_json", property("string", "Postman collection JSON string")}},
                 {"collection_json"}),
      descriptor(
          "run_collection",
          "Runs every request of a Postman v2.1 collection in order against its server, with variables, auth "
          "and "
          "folder selection, and returns a JSON report: per request the final URL, status, latency, size and "
          "pass/fail (a status below 400 passes unless expect_status says otherwise), then a summary. "
          "Pre-request and test scripts are not run; the report lists them per request.",
          json{
              {"collection_json", property("string", "Postman collection JSON string")},
              {"variables", property("object", "Variables as name-value pairs, overriding the collection's")},
              {"folder", std::move(folder)},
              {"iterations", property("integer", "Times to run the selection (default: 1)")},
              {"expect_status",
               property("string", "Statuses that pass, e.g. '2xx' or '200,201' (default: any below 400)")},
              {"bail", property("boolean", "Stop at the first failed request (default: false)")}},
          {"collection_json"}),
  });
}

}  // namespace

const json& tool_descriptors() {
  static const json descriptors = build_descriptors();
  return descriptors;
}

}  // namespace velmora::mcp
