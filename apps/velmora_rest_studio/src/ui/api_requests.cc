/*
 * Turns the bodies of the dashboard's API calls into typed arguments or a refusal. Execute and
 * load bodies are parsed against a member list, brought into object form and then read by the
 * report readers under the dashboard's rules. A run body goes straight from the parser to the
 * collection reader.
 */
#include "ui/api_requests.h"

#include "json/json_members.h"
#include "json/json_reader.h"

#include <nlohmann/json.hpp>

#include <array>

namespace velmora::ui {

namespace {

using nlohmann::json;
using Members = std::span<const std::string_view>;

// The array form holds the first four; the later members are optional and only named.
constexpr std::size_t array_members = 4;
// The order of the first four names, here and in the load list, defines the array form; moving one
// changes what callers' arrays mean.
constexpr std::array<std::string_view, 6> execute_members{"method", "url",       "headers",
                                                          "body",   "timeout_s", "insecure"};
constexpr std::array<std::string_view, 13> load_members{
    "method",   "url",        "virtual_users", "total_requests", "headers", "body",      "timeout_s",
    "insecure", "duration_s", "rate",          "progress",       "threads", "thresholds"};

// The body as one object: the array form's values under the names of the first four members.
std::expected<json, std::string> as_object(json document, const Members& members) {
  if (document.is_object()) return document;
  if (document.is_array() && document.size() == array_members) {
    json object = json::object();
    // For a load, ["POST","u",10,50] becomes virtual_users 10 and total_requests 50. Later code
    // then handles objects only.
    for (std::size_t i = 0; i < array_members; ++i) object[std::string(members[i])] = std::move(document[i]);
    return object;
  }
  return std::unexpected(document.is_array() ? "an array of " + std::to_string(document.size()) + " values"
                                             : std::string("neither an object nor an array"));
}

std::expected<json, std::string> read_body(std::string_view body, const Members& members) {
  auto document = velmora::json::read_document(body, {members, true, true});
  if (!document) return std::unexpected(document.error());
  return as_object(std::move(*document), members);
}

}  // namespace

std::expected<report::RequestArguments, report::ArgumentRefusal> read_execute_request(std::string_view body) {
  auto arguments = read_body(body, execute_members);
  // Carries just the parser's reason, without the `told` flag that the progress refusal below
  // sets.
  if (!arguments) return std::unexpected(report::ArgumentRefusal{arguments.error()});
  return report::read_request_arguments(*arguments, report::dashboard_rules);
}

std::expected<LoadApiRequest, report::ArgumentRefusal> read_load_request(std::string_view body) {
  auto arguments = read_body(body, load_members);
  if (!arguments) return std::unexpected(report::ArgumentRefusal{arguments.error()});
  auto run = report::read_load_arguments(*arguments, report::dashboard_rules);
  if (!run) return std::unexpected(run.error());
  // Looked at only after the load arguments were accepted, so a body with faults in both is
  // refused for the others.
  const json* progress = velmora::json::member(*arguments, "progress");
  // Absent and null both mean false; 1 or "yes" is refused and not converted.
  if (progress != nullptr && !progress->is_null() && !progress->is_boolean())
    return std::unexpected(report::ArgumentRefusal{"progress must be true or false", true});
  // The braces move the parsed run into the LoadRequest base.
  LoadApiRequest request{std::move(*run)};
  request.progress = progress != nullptr && progress->is_boolean() && progress->get<bool>();
  return request;
}

std::expected<collection::RunArguments, std::string> read_run_request(std::string_view body) {
  auto document = velmora::json::read_document(body);
  if (!document) return std::unexpected("Invalid JSON format: " + document.error());
  return collection::read_run_arguments(*document);
}

}  // namespace velmora::ui
