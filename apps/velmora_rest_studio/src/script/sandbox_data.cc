/*
 * Turns a run into one JSON tree and reads the tree that comes back into a ScriptOutcome. The
 * writers for variables, scopes, requests and responses nest inside run_json, and outcome_of uses
 * the matching readers, so a key renamed in a writer must be renamed in its reader too. Text and
 * variable lists are read leniently: absent or null ones come out empty.
 */
#include "script/sandbox_data.h"

namespace velmora::script {

namespace {

using nlohmann::json;

json variables_json(const Variables& variables) {
  // An array of pairs rather than an object, which keeps the order and repeated keys: a=1 then a=2
  // stays two entries.
  json out = json::array();
  for (const Variable& variable : variables)
    out.push_back({{"key", variable.key}, {"value", variable.value}});
  return out;
}

std::string text_of(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  // A string is taken as it is because dump() would put quotes around it; the number 5 becomes "5"
  // and true becomes "true".
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// Anything but an array gives an empty list, and entries that are not objects are skipped. An
// object without "key" still adds an entry, with an empty key.
Variables variables_of(const json& list) {
  Variables out;
  if (!list.is_array()) return out;
  for (const json& entry : list)
    if (entry.is_object()) out.push_back({text_of(entry, "key"), text_of(entry, "value")});
  return out;
}

json scopes_json(const Scopes& scopes) {
  return {{"globals", variables_json(scopes.globals)},
          {"collection", variables_json(scopes.collection)},
          {"environment", variables_json(scopes.environment)},
          {"iterationData", variables_json(scopes.iteration_data)},
          {"local", variables_json(scopes.local)},
          {"overrides", variables_json(scopes.overrides)}};
}

Scopes scopes_of(const json& scopes) {
  auto list = [&](const char* key) { return variables_of(scopes.value(key, json::array())); };
  // Filled by position, so this order has to follow the fields of Scopes.
  return {list("globals"),       list("collection"), list("environment"),
          list("iterationData"), list("local"),      list("overrides")};
}

}  // namespace

json request_json(const ScriptRequest& request) {
  return {{"method", request.method},
          {"url", request.url},
          {"headers", variables_json(request.headers)},
          {"body",
           {{"mode", request.body.mode},
            {"raw", request.body.raw},
            {"fields", variables_json(request.body.fields)}}}};
}

ScriptRequest request_of(const json& request) {
  ScriptRequest out;
  if (!request.is_object()) return out;
  out.method = text_of(request, "method");
  out.url = text_of(request, "url");
  out.headers = variables_of(request.value("headers", json::array()));
  if (auto body = request.find("body"); body != request.end() && body->is_object()) {
    out.body.mode = text_of(*body, "mode");
    out.body.raw = text_of(*body, "raw");
    out.body.fields = variables_of(body->value("fields", json::array()));
  }
  return out;
}

json response_json(const ScriptResponse& response) {
  return {{"code", response.code},
          {"status", response.status},
          {"headers", variables_json(response.headers)},
          {"responseTime", response.response_time_ms},
          {"responseSize", response.size}};
}

json run_json(const ScriptRun& run) {
  // Stays null when the run has no response, so the "response" key is present either way.
  json response = nullptr;
  if (run.response) response = response_json(*run.response);
  return {{"event", run.event},
          {"request", request_json(run.request)},
          {"response", response},
          {"scopes", scopes_json(run.scopes)},
          {"info",
           {{"requestName", run.info.request_name},
            {"requestId", run.info.request_id},
            {"iteration", run.info.iteration},
            {"iterationCount", run.info.iteration_count}}}};
}

ScriptOutcome outcome_of(const json& ended) {
  ScriptOutcome out;
  // A missing flag counts as false, but value() throws when the flag is there and is not a
  // boolean.
  for (const json& assertion : ended.value("assertions", json::array()))
    out.assertions.push_back({text_of(assertion, "name"), assertion.value("passed", false),
                              assertion.value("skipped", false), text_of(assertion, "error")});
  for (const json& error : ended.value("errors", json::array()))
    out.errors.push_back(error.is_string() ? error.get<std::string>() : error.dump());
  for (const json& line : ended.value("console", json::array()))
    out.console.push_back({text_of(line, "level"), text_of(line, "text")});
  out.scopes = scopes_of(ended.value("scopes", json::object()));
  if (auto request = ended.find("request"); request != ended.end() && request->is_object())
    out.request = request_of(*request);
  // Without "set": true the outer optional stays empty: no choice was made. With it, the name
  // "Login" gives "Login", and a null or missing name gives an engaged outer optional holding an
  // empty one, which stops the run.
  if (auto next = ended.find("nextRequest");
      next != ended.end() && next->is_object() && next->value("set", false)) {
    const json& name = next->value("name", json());
    // Both branches have the type optional<string>, so the assignment always engages the outer
    // optional; assigning a bare nullopt would clear it and lose the stop.
    out.next_request = name.is_string() ? std::optional<std::string>(name.get<std::string>()) : std::nullopt;
  }
  out.skip_request = ended.value("skipRequest", false);
  return out;
}

}  // namespace velmora::script
