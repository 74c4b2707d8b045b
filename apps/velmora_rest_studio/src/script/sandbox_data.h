#pragma once
// The JSON the sandbox's prelude is handed at the start of a run and hands back at its end, and the
// requests pm.sendRequest passes through.
#include "script/script.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::script {

nlohmann::json request_json(const ScriptRequest& request);
ScriptRequest request_of(const nlohmann::json& request);
nlohmann::json response_json(const ScriptResponse& response);  // the body apart

// Everything of the run but the response's body, which goes as a string of its own.
nlohmann::json run_json(const ScriptRun& run);

// The prelude's account of the run: assertions, errors, console lines, scopes and choices.
ScriptOutcome outcome_of(const nlohmann::json& ended);

}  // namespace velmora::script
