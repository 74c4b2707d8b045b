#pragma once
// The runner's side of collection scripts: the variable scopes a run keeps from one request to the next,
// what a script is shown of a request and its response, and what a pre-request script's changes make of
// the request.
#include "collection/collection_run.h"
#include "collection/run_model.h"
#include "collection/run_settings.h"
#include "collection/run_variables.h"
#include "executor/records.h"
#include "script/script.h"

#include <string>
#include <vector>

namespace velmora::collection {

// Postman's scopes over a run; the overrides (--var) stay the strongest of all, as without scripts.
struct RunScopes {
  VariableList globals;
  VariableList collection;
  VariableList environment;
  VariableMap data;    // the iteration's row
  VariableList local;  // one request's
  VariableList overrides;
};

// The scopes at a run's start: the collection's variables, the environment, the overrides.
RunScopes first_scopes(const RunnableCollection& collection, const RunSettings& settings);

// The variables requests are built with, weakest first: globals, collection, environment, data, local,
// overrides.
VariableMap resolved_variables(const RunScopes& scopes);

// The run's scripts of one event for a request, in Postman's order, named for errors ("request test
// script").
std::vector<script::ScriptSource> script_sources(const RunRequest& request, std::string_view event);

script::Scopes script_scopes(const RunScopes& scopes);
void take_scopes(RunScopes& scopes, const script::Scopes& changed);

// The request as the collection writes it (variables unresolved), for pre-request scripts.
script::ScriptRequest written_request(const RunRequest& request);
// The request as sent, for test scripts.
script::ScriptRequest sent_request(const SentRequest& sent);
script::ScriptResponse script_response(const executor::ExecutionResult& result);

// The request with what a pre-request script changed: method, URL (as one raw text), headers, body.
RunRequest changed_request(RunRequest request, const script::ScriptRequest& before,
                           const script::ScriptRequest& after);

// What pm.sendRequest asks for, as the runner sends a request; no variables are resolved in it.
RunRequest request_to_send(const script::ScriptRequest& asked);

}  // namespace velmora::collection
