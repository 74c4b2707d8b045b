#pragma once
// Readers of the JSON bodies of POST /api/execute and POST /api/load, through the strict JSON reader: one
// object (members in any order, unknown ones skipped, none twice) or an array of exactly four values in
// member order. The members after the fourth ("timeout_s", "insecure", and for a load "headers", "body",
// "duration_s", "rate" and "progress") are optional and only given by name. The members are those of
// report/request_arguments.h under the dashboard's rules.
#include "collection/run_arguments.h"
#include "load/load_request.h"
#include "report/request_arguments.h"

#include <expected>
#include <string>
#include <string_view>

namespace velmora::ui {

// A load run and whether to stream its figures as events ("progress": absent or null is false).
struct LoadApiRequest : load::LoadRequest {
  bool progress = false;
};

// On failure, why the body was refused: answered when `told` (the method, the pacing and progress
// members), otherwise the body is answered as invalid JSON.
std::expected<report::RequestArguments, report::ArgumentRefusal> read_execute_request(std::string_view body);
std::expected<LoadApiRequest, report::ArgumentRefusal> read_load_request(std::string_view body);

// POST /api/run: one JSON object with the members read_run_arguments takes. Unlike the two above, the
// reason is answered: a collection is easy to get subtly wrong.
std::expected<collection::RunArguments, std::string> read_run_request(std::string_view body);

}  // namespace velmora::ui
