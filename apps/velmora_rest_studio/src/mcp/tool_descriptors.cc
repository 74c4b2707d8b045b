/*
 * Builds the JSON that tells a client which tools there are and what arguments they take, in two
 * sets. Versions before 2025-03-26 get the legacy set; later ones get the current set, whose input
 * schemas are closed and carry limits, and tool_descriptors(era) cuts it down for a version
 * without titles and output schemas. Small helpers make single properties, one function per tool
 * puts them together, and each set is built on first use and kept in a static.
 * checked_input_schema points into the current set, so call_tool checks arguments against the very
 * schema that clients are shown.
 */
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

// The base of the other property helpers, which add their own keywords to the object it returns.
json property(const char* type, const std::string& description) {
  return json{{"type", type}, {"description", description}};
}

// Schemas carry no "default": the defaults are stated in the descriptions only.
json descriptor(const char* name, const char* description, json properties,
                std::vector<std::string> required) {
  // Nothing here forbids further properties, so the legacy schemas leave room for arguments they
  // don't list, such as the cacert that tool_calls.cc reads in either era.
  return json{{"name", name},
              {"description", description},
              {"inputSchema",
               json{{"type", "object"}, {"properties", std::move(properties)}, {"required", required}}}};
}

// These schemas inform the client but are not enforced: call_tool checks arguments only for
// current clients, and against the current set. method and folder are built ahead of the list
// because they need keywords that property does not set.
json legacy_descriptors() {
  // Any token is sent, upper-cased: PURGE, PROPFIND, a method of one's own.
  json method =
      property("string", "HTTP Method (GET, POST, PUT, DELETE, PATCH, HEAD, OPTIONS or any other token)");
  // The characters of an HTTP token, with the hyphen last so that it stands for itself and not for
  // a range. PROPFIND matches; an empty method or one with a space does not.
  method["pattern"] = "^[!#$%&'*+.^_`|~0-9A-Za-z-]+$";
  json folder =
      property("string", "Run only the folder of this name (any depth), or the folders of an array of names");
  // Two plain strings in braces become a JSON array, so the schema accepts either type. The items
  // keyword below bears only on the array form.
  folder["type"] = {"string", "array"};
  folder["items"] = json{{"type", "string"}};
  // Defaults printed through fmt::format come from the constants of the executor and the load
  // engine and follow them when they change. Those written out in the text, such as "default: 1"
  // for iterations, have to be kept in step by hand.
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

// ---- Current clients ----

json typed(const char* type, const char* description) {
  return property(type, description);
}

// The bound is inclusive: with a minimum of 1, the value 1 passes and 0 does not.
json at_least(const char* type, const char* description, int minimum) {
  json p = property(type, description);
  p["minimum"] = minimum;
  return p;
}

// For durations and rates, where 0 makes no sense but a fraction such as 0.5 does; an inclusive
// minimum could not say that.
json above_zero(const char* description) {
  json p = property("number", description);
  p["exclusiveMinimum"] = 0;
  return p;
}

// Has no "type" of its own: one beside anyOf would have to hold as well and would shut out the
// choices of any other type.
json any_of(const char* description, json choices) {
  return json{{"description", description}, {"anyOf", std::move(choices)}};
}

// Names are free, but each value must be a string: a header value given as the number 5 does not
// fit and has to be sent as "5".
json string_map(const char* description) {
  json p = property("object", description);
  p["additionalProperties"] = json{{"type", "string"}};
  return p;
}

// Current clients may leave the method out, while the legacy http_request lists it as required; so
// it is missing from the required lists of the tools that use it here. The pattern repeats the
// legacy one, and a change to either belongs in both.
json method_argument() {
  json method =
      typed("string",
            "GET, POST, PUT, DELETE, PATCH, HEAD, OPTIONS or any other method token, sent upper-cased "
            "(default: GET)");
  method["pattern"] = "^[!#$%&'*+.^_`|~0-9A-Za-z-]+$";
  return method;
}

// Shared by import_postman and run_collection, so both accept the same two forms. The object form
// spares a model from escaping a whole collection into one string.
json collection_argument() {
  return any_of("The Postman v2.1 collection: its JSON text, or the JSON object itself",
                json::array({json{{"type", "string"}}, json{{"type", "object"}}}));
}

// Refuses arguments that are not listed, so a misspelt "timeout" is reported instead of silently
// leaving the default in force. The price is that an argument a tool learns to read must also be
// added to its properties, or current clients can't send it.
json closed_object(json properties, std::vector<std::string> required) {
  return json{{"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)},
              {"additionalProperties", false}};
}

// Transfer arguments shared by http_request and load_test.
void add_transfer_properties(json& properties, const char* per) {
  // Writes into the caller's object, so it must be called before those properties are moved into
  // closed_object. per is the description of the timeout alone, which covers the whole request in
  // one tool and each of many requests in the other.
  properties["timeout_s"] = above_zero(per);
  properties["insecure"] =
      typed("boolean",
            "Skip TLS certificate verification, for a server with a self-signed certificate "
            "(default: false)");
  // Read by add_call_transfer, apart from the other request arguments, but listed here like them
  // because the schema is closed.
  properties["cacert"] = typed("string",
                               "Path of a PEM file of certificate authorities to trust besides the system's "
                               "(a private CA); SSL_CERT_FILE in the server's environment does the same for "
                               "every call");
  properties["headers"] = string_map("Request headers as name-value pairs of strings");
}

json http_request_tool() {
  // The 5000 in these texts repeats default_max_length of tool_calls.cc and has to change with it.
  // max_length starts at 1, so a window can't be asked for with no room in it, whereas start_index
  // may be 0, the start of the body.
  json properties{
      {"method", method_argument()},
      {"url", typed("string", "The http:// or https:// URL to send the request to")},
      {"body", typed("string", "Request body, sent as given (set its content-type in headers)")},
      {"max_length", at_least("integer",
                              "Most characters of the response body to return (default: 5000); a longer "
                              "body is cut and says how to read on",
                              1)},
      {"start_index", at_least("integer",
                               "Character of the response body to start from, to read a body cut before "
                               "(default: 0)",
                               0)}};
  add_transfer_properties(properties, "Seconds the whole request may take (default: 30)");
  // The output schema describes the record that windowed builds. body_window and binary_body are
  // not required, since a short text body has neither and a binary one has no window;
  // next_start_index is not required either, because the last window leaves it out. The method can
  // be any token, DELETE included, so the tool is declared neither read-only nor idempotent.
  return json{
      {"name", "http_request"},
      {"title", "HTTP request"},
      {"description",
       "Sends one HTTP or HTTPS request and returns the status, latency, response headers and body. The body "
       "comes back as text, at most max_length characters from start_index (5000 by default); a binary body "
       "is not shown, only its type and size. Redirects are followed (up to 10). A request that gets no "
       "response (refused connection, timeout, certificate problem) is an error result saying why."},
      {"inputSchema", closed_object(std::move(properties), {"url"})},
      {"annotations", json{{"title", "HTTP request"},
                           {"readOnlyHint", false},
                           {"idempotentHint", false},
                           {"openWorldHint", true}}},
      {"outputSchema",
       json{{"type", "object"},
            {"properties",
             json{{"status", json{{"type", "integer"}}},
                  {"status_text", json{{"type", "string"}}},
                  {"latency_ms", json{{"type", "number"}}},
                  {"body_bytes", json{{"type", "integer"}}},
                  {"response_body", json{{"type", "string"}}},
                  {"response_headers",
                   json{{"type", "object"}, {"additionalProperties", {{"type", "string"}}}}},
                  {"body_window",
                   json{{"type", "object"},
                        {"properties", json{{"start_index", {{"type", "integer"}}},
                                            {"shown_characters", {{"type", "integer"}}},
                                            {"total_characters", {{"type", "integer"}}},
                                            {"next_start_index", {{"type", "integer"}}}}},
                        {"required", {"start_index", "shown_characters", "total_characters"}}}},
                  {"binary_body", json{{"type", "object"},
                                       {"properties", json{{"content_type", {{"type", "string"}}},
                                                           {"bytes", {{"type", "integer"}}}}},
                                       {"required", {"content_type", "bytes"}}}}}},
            {"required",
             {"status", "status_text", "latency_ms", "body_bytes", "response_body", "response_headers"}}}}};
}

json load_test_tool() {
  // Here the defaults are plain text (20, 200, 30) and not taken from the load constants as in the
  // legacy set, so a changed constant must be carried over by hand. thresholds is written out in
  // full because it needs items, which the helpers don't set. include_histogram affects the text
  // of the answer and nothing in the structured record.
  json properties{
      {"url", typed("string", "The http:// or https:// URL to send every request to")},
      {"concurrency", at_least("integer", "Virtual users sending at once (default: 20)", 1)},
      {"total_requests", at_least("integer",
                                  "Requests to send in all (default: 200, or no limit when duration_s is "
                                  "given alone)",
                                  1)},
      {"method", method_argument()},
      {"body", typed("string", "Body sent with every request")},
      {"duration_s",
       above_zero("Send for this many seconds, at most 100 days; with total_requests, whichever "
                  "ends first")},
      {"rate", above_zero("Requests per second for the whole run, started at fixed intervals (latency counts "
                          "from each scheduled start)")},
      {"threads",
       at_least("integer", "I/O threads driving the users (default: half the usable CPUs, at least 1)", 1)},
      {"thresholds",
       json{{"type", "array"},
            {"items", {{"type", "string"}}},
            {"description",
             "Service levels judged on the report, e.g. \"p95<200ms\", \"errors<1%\", "
             "\"error_count==0\", \"rps>=100\", \"status_5xx==0\"; the result then lists each with "
             "its observed value and whether it passed"}}},
      {"no_retry", typed("boolean",
                         "Never send a request again after a reused connection closed without answering "
                         "it (default: false: GET, HEAD, OPTIONS, PUT, DELETE and TRACE go once more)")},
      {"include_histogram", typed("boolean",
                                  "Also put the latency histogram in the text (default: false; it is always "
                                  "in the structured result)")}};
  add_transfer_properties(properties, "Seconds one request may take (default: 30)");
  // Braces decide the shape: {{"type", "integer"}} is an object with one key, while {"type",
  // "integer"} alone would be an array of two strings. This one schema is copied into both
  // status_counts and error_counts, whose keys are not known beforehand.
  json counts{{"type", "object"}, {"additionalProperties", {{"type", "integer"}}}};
  json output_properties{{"target_url", {{"type", "string"}}},
                         {"status_counts", counts},
                         {"error_counts", counts},
                         {"latency_histogram", {{"type", "array"}, {"items", {{"type", "array"}}}}},
                         {"protocol", {{"type", "string"}}}};
  // One judged threshold: the expression, the value observed and whether it passed.
  json verdict{{"type", "object"},
               {"properties",
                {{"expression", {{"type", "string"}}},
                 {"observed", {{"type", "number"}}},
                 {"passed", {{"type", "boolean"}}}}}};
  output_properties["thresholds"] = json{{"type", "array"}, {"items", std::move(verdict)}};
  // Properties that differ in name alone are added by type. A new figure of the report goes into
  // this list when it is a whole number and into the next when it may have a fraction.
  for (const char* count : {"total_requests", "successful", "failed", "retries"})
    output_properties[count] = json{{"type", "integer"}};
  for (const char* figure : {"elapsed_secs", "requests_per_sec", "avg_latency_ms", "min_latency_ms",
                             "max_latency_ms", "p50_ms", "p90_ms", "p99_ms"})
    output_properties[figure] = json{{"type", "number"}};
  // The required list is shorter than the properties: a record without thresholds, retries,
  // protocol or the average, minimum and maximum latencies still fits the schema. Removing one of
  // the listed names from the report would break it for clients that validate structuredContent.
  return json{
      {"name", "load_test"},
      {"title", "Load test"},
      {"description",
       "Sends many requests to one URL from concurrent virtual users, bounded by a request count, a duration "
       "or both, optionally at a fixed rate, and returns throughput, latency percentiles (p50/p90/p99), "
       "status and error counts. Only for servers you may load: it can send thousands of requests a second. "
       "Sends progress notifications when the call has a progressToken; a cancelled call stops sending."},
      {"inputSchema", closed_object(std::move(properties), {"url"})},
      {"annotations", json{{"title", "Load test"},
                           {"readOnlyHint", false},
                           {"destructiveHint", true},
                           {"idempotentHint", false},
                           {"openWorldHint", true}}},
      {"outputSchema", json{{"type", "object"},
                            {"properties", std::move(output_properties)},
                            {"required",
                             {"target_url", "total_requests", "successful", "failed", "elapsed_secs",
                              "requests_per_sec", "p50_ms", "p90_ms", "p99_ms"}}}}};
}

json import_postman_tool() {
  // description may be null as well as a string, and it may be missing altogether, since it is not
  // among the required names.
  json endpoint{
      {"type", "object"},
      {"properties", json{{"name", {{"type", "string"}}},
                          {"method", {{"type", "string"}}},
                          {"url", {{"type", "string"}}},
                          {"description", {{"anyOf", {{{"type", "string"}}, {{"type", "null"}}}}}}}},
      {"required", {"name", "method", "url"}}};
  // The one tool declared read-only and closed to the outside world: it parses the text it is
  // given and takes no HTTP client. The description is a plain literal, not an fmt format string,
  // so the double braces around variables reach the client as they are.
  return json{
      {"name", "import_postman"},
      {"title", "Read a Postman collection"},
      {"description",
       "Reads a Postman v2.1 collection and lists its requests as endpoints (name, method, URL with its "
       "{{variables}} as written, description), folders flattened in order. Sends nothing."},
      {"inputSchema", closed_object(json{{"collection_json", collection_argument()}}, {"collection_json"})},
      {"annotations", json{{"title", "Read a Postman collection"},
                           {"readOnlyHint", true},
                           {"destructiveHint", false},
                           {"idempotentHint", true},
                           {"openWorldHint", false}}},
      {"outputSchema", json{{"type", "object"},
                            {"properties", json{{"collection_name", {{"type", "string"}}},
                                                {"total_endpoints", {{"type", "integer"}}},
                                                {"endpoints", {{"type", "array"}, {"items", endpoint}}}}},
                            {"required", {"collection_name", "total_endpoints", "endpoints"}}}}};
}

json run_collection_tool() {
  // A variable may be a string, a number or a boolean; null, arrays and nested objects fit none of
  // the three choices.
  json scalar = json::array({json{{"type", "string"}}, json{{"type", "number"}}, json{{"type", "boolean"}}});
  json variables = property("object", "Variables as name-value pairs, overriding the collection's");
  variables["additionalProperties"] = json{{"anyOf", scalar}};
  // folder offers the same two forms as the legacy schema, here as separate choices, so that items
  // sits with the array it describes. expect_status is a string even for a single status: "200"
  // fits, the number 200 does not.
  json properties{
      {"collection_json", collection_argument()},
      {"variables", std::move(variables)},
      {"folder", any_of("Run only the folder of this name (any depth), or the folders of an array of names",
                        json::array({json{{"type", "string"}},
                                     json{{"type", "array"}, {"items", {{"type", "string"}}}}}))},
      {"iterations", at_least("integer", "Times to run the selection (default: 1)", 1)},
      {"expect_status",
       typed("string", "Statuses that pass, e.g. '2xx' or '200,201' (default: any below 400)")},
      {"bail", typed("boolean", "Stop at the first failed request (default: false)")}};
  // Entries of requests and the summary are declared as objects without naming their fields, so
  // the report may gain fields there without a change to this schema. unresolved_variables and
  // bailed are described but not required.
  return json{
      {"name", "run_collection"},
      {"title", "Run a Postman collection"},
      {"description",
       "Sends every request of a Postman v2.1 collection in order, with its variables, auth and an optional "
       "folder selection, and returns per request the final URL, status, latency, size and pass/fail (a "
       "status below 400 passes unless expect_status says otherwise), then a summary. Response bodies are "
       "not returned. Pre-request and test scripts are not run; the report lists them per request. Sends "
       "progress notifications (requests done of the total) when the call has a progressToken."},
      {"inputSchema", closed_object(std::move(properties), {"collection_json"})},
      {"annotations", json{{"title", "Run a Postman collection"},
                           {"readOnlyHint", false},
                           {"idempotentHint", false},
                           {"openWorldHint", true}}},
      {"outputSchema",
       json{
           {"type", "object"},
           {"properties", json{{"collection_name", {{"type", "string"}}},
                               {"iterations", {{"type", "integer"}}},
                               {"requests", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                               {"summary", {{"type", "object"}}},
                               {"unresolved_variables", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                               {"bailed", {{"type", "boolean"}}}}},
           {"required", {"collection_name", "iterations", "requests", "summary"}}}}};
}

const json& current_descriptors() {
  // Built once, on the first call, and const from then on. checked_input_schema returns pointers
  // into it, which therefore stay valid for later calls.
  static const json tools =
      json::array({http_request_tool(), load_test_tool(), import_postman_tool(), run_collection_tool()});
  return tools;
}

}  // namespace

// Returned by reference to the static, so callers share one copy; the overload that takes an era
// returns a copy of its own.
const json& tool_descriptors() {
  static const json descriptors = legacy_descriptors();
  return descriptors;
}

json tool_descriptors(const Era& era) {
  if (!era.current()) return tool_descriptors();
  // A copy, because the erasing below must not reach the shared set that checked_input_schema and
  // later calls read.
  json tools = current_descriptors();
  // True here for 2025-03-26 alone among the handshake versions: 2024-11-05 has already returned
  // with the legacy set, and from 2025-06-18 the tools go out whole. The title inside annotations
  // is a separate key and stays.
  if (!era.structured()) {
    // 2025-03-26 names a tool's title only among its annotations, and has no output schemas.
    for (json& tool : tools) {
      tool.erase("title");
      tool.erase("outputSchema");
    }
  }
  return tools;
}

// Takes no era: unknown_tool also uses it to learn whether a name exists at all, for first-version
// clients too. Null means there is no such tool, which includes the empty name that a call without
// a usable name ends up with.
const json* checked_input_schema(std::string_view tool) {
  for (const json& descriptor : current_descriptors())
    if (descriptor["name"] == tool) return &descriptor["inputSchema"];
  return nullptr;
}

}  // namespace velmora::mcp
