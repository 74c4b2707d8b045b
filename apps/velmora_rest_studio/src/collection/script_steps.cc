/*
 * Translates between the run's own model and the plain values that scripts see and change.
 * Variable scopes go out through script_scopes and come back through take_scopes. A request goes
 * out through written_request, and changed_request merges a script's edits back by comparing the
 * views from before and after. The other conversions flatten a sent request and its response for
 * scripts, or build the request a script asks for; no state is kept here.
 */
#include "collection/script_steps.h"
#include "collection/request_building.h"

#include <array>
#include <utility>

namespace velmora::collection {

namespace {

// Searched in both directions, so modes and names must each be unique. The empty name lets an
// empty mode from a script map back to none. A new mode needs a row here, or scripts would see it
// as an empty name.
constexpr std::array<std::pair<BodyMode, std::string_view>, 6> body_modes{
    {{BodyMode::none, ""},
     {BodyMode::raw, "raw"},
     {BodyMode::urlencoded, "urlencoded"},
     {BodyMode::formdata, "formdata"},
     {BodyMode::graphql, "graphql"},
     {BodyMode::file, "file"}}};

std::string_view mode_name(BodyMode mode) {
  for (const auto& [value, name] : body_modes)
    if (value == mode) return name;
  return "";
}

BodyMode mode_of(std::string_view name) {
  for (const auto& [value, text] : body_modes)
    if (text == name) return value;
  // A name outside the table counts as no body instead of an error.
  return BodyMode::none;
}

script::Variables script_variables(const VariableList& list) {
  script::Variables out;
  out.reserve(list.size());
  for (const KeyValue& entry : list) out.push_back({entry.key, entry.value});
  return out;
}

VariableList variable_list(const script::Variables& list) {
  VariableList out;
  out.reserve(list.size());
  for (const script::Variable& entry : list) out.push_back({entry.key, entry.value});
  return out;
}

script::ScriptBody script_body(const RunBody& body) {
  script::ScriptBody out{std::string(mode_name(body.mode)), body.raw, {}};
  // Scripts see a GraphQL query in the raw slot; changed_request moves it back to graphql_query.
  if (body.mode == BodyMode::graphql) out.raw = body.graphql_query;
  for (const FormField& field : body.fields) out.fields.push_back({field.key, field.value});
  return out;
}

std::string event_title(std::string_view event) {
  return event == "test" ? "test" : "pre-request";
}

}  // namespace

RunScopes first_scopes(const RunnableCollection& collection, const RunSettings& settings) {
  return {.globals = settings.globals,
          .collection = collection.variables,
          .environment = settings.environment,
          .data = {},
          .local = {},
          .overrides = settings.overrides};
}

VariableMap resolved_variables(const RunScopes& scopes) {
  // From weakest to strongest: globals, collection, environment, data row, local, overrides. A key
  // set to 1 in the environment, 2 in the data row and 3 locally resolves to 3 unless an override
  // names it.
  VariableMap variables = merge_variables({&scopes.globals, &scopes.collection, &scopes.environment});
  overlay(variables, scopes.data);
  overlay(variables, merge_variables({&scopes.local}));
  overlay(variables, merge_variables({&scopes.overrides}));
  return variables;
}

std::vector<script::ScriptSource> script_sources(const RunRequest& request, std::string_view event) {
  std::vector<script::ScriptSource> out;
  // Keeps the order of the list, the collection's scripts first and the request's last. A label
  // reads like "folder 'Users' test script".
  for (const RunScript& source : request.script_sources)
    if (source.event == event)
      out.push_back({source.origin + " " + event_title(event) + " script", source.code});
  return out;
}

script::Scopes script_scopes(const RunScopes& scopes) {
  // Filled by position; the empty fourth slot is the iteration data, added below because it is a
  // map and not a list.
  script::Scopes out{script_variables(scopes.globals),     script_variables(scopes.collection),
                     script_variables(scopes.environment), {},
                     script_variables(scopes.local),       script_variables(scopes.overrides)};
  for (const auto& [key, value] : scopes.data) out.iteration_data.push_back({key, value});
  return out;
}

void take_scopes(RunScopes& scopes, const script::Scopes& changed) {
  // The data row and the overrides are not taken back, so a script's change to either never
  // reaches the run's scopes.
  scopes.globals = variable_list(changed.globals);
  scopes.collection = variable_list(changed.collection);
  scopes.environment = variable_list(changed.environment);
  scopes.local = variable_list(changed.local);
}

script::ScriptRequest written_request(const RunRequest& request) {
  return {request.method, typed_url(request), script_variables(request.headers), script_body(request.body)};
}

script::ScriptRequest sent_request(const SentRequest& sent) {
  script::ScriptRequest out{sent.method, sent.url, {}, {}};
  for (const auto& [name, value] : sent.headers) out.headers.push_back({name, value});
  // The body is handed over as raw text, whatever mode it was built from.
  if (sent.body) out.body = {"raw", *sent.body, {}};
  return out;
}

script::ScriptResponse script_response(const executor::ExecutionResult& result) {
  script::ScriptResponse out{result.status,        result.status_text, {},
                             result.response_body, result.latency_ms,  result.body_bytes};
  // Every header line as received, repeated names (Set-Cookie) and all.
  for (const auto& [name, value] : result.response_header_lines) out.headers.push_back({name, value});
  return out;
}

RunRequest changed_request(RunRequest request, const script::ScriptRequest& before,
                           const script::ScriptRequest& after) {
  // `before` must be the view made from this same request. Parts that compare equal are left
  // alone, which keeps details the script's view lacks, such as the file paths and content types
  // of form fields.
  if (after.method != before.method) request.method = after.method;
  // Only raw is set, so no old host, path or query is left beside the new text.
  if (after.url != before.url) request.url = RunUrl{.raw = after.url};
  if (after.headers != before.headers) request.headers = variable_list(after.headers);
  if (after.body != before.body) {
    RunBody body;
    body.mode = mode_of(after.body.mode);
    body.language = request.body.language;
    if (body.mode == BodyMode::graphql) {
      body.graphql_query = after.body.raw;
    } else {
      body.raw = after.body.raw;
    }
    for (const script::Variable& field : after.body.fields)
      body.fields.push_back({field.key, field.value, false, {}});
    request.body = std::move(body);
  }
  return request;
}

RunRequest request_to_send(const script::ScriptRequest& asked) {
  RunRequest request;
  request.name = "pm.sendRequest";
  // An empty method means GET. Auth and scripts stay unset, so the request carries none of its
  // own.
  request.method = asked.method.empty() ? "GET" : asked.method;
  request.url.raw = asked.url;
  request.headers = variable_list(asked.headers);
  request.body.mode = mode_of(asked.body.mode);
  request.body.raw = asked.body.raw;
  for (const script::Variable& field : asked.body.fields)
    request.body.fields.push_back({field.key, field.value, false, {}});
  return request;
}

}  // namespace velmora::collection
