#pragma once
// Running a collection: every selected request, iteration after iteration, through the shared client,
// each checked against the expected statuses.
#include "collection/request_building.h"
#include "collection/run_model.h"
#include "collection/run_settings.h"
#include "collection/run_variables.h"
#include "executor/records.h"
#include "script/script.h"

#include <velmora/http/header_fields.h>

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::collection {

struct RequestOutcome {
  std::uint64_t iteration = 1;
  std::vector<std::string> folder_path;
  std::string name;
  std::string method;
  std::string url;                                    // as sent, variables resolved
  std::optional<executor::ExecutionResult> response;  // absent when the request failed before one came
  std::string error;                                  // why, when there is no response
  bool passed = false;
  std::vector<std::string> skipped;          // parts of the request not sent
  std::vector<std::string> scripts_not_run;  // "prerequest", "test"
  // When scripts run: the tests' assertions in order, the scripts that failed, what they logged.
  std::vector<script::Assertion> assertions;
  std::vector<std::string> script_errors;
  std::vector<script::ConsoleLine> console;
};

struct RunSummary {
  std::uint64_t requests = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  double total_latency_ms = 0.0;       // over the requests that got a response
  double average_latency_ms = 0.0;     // likewise
  std::optional<std::size_t> slowest;  // index into the report's requests
  std::uint64_t assertions = 0;        // when scripts ran
  std::uint64_t assertions_failed = 0;
};

struct RunReport {
  std::string collection_name;
  std::uint64_t iterations = 0;
  std::vector<RequestOutcome> requests;
  std::vector<std::string> unresolved_variables;  // in the order first met
  bool bailed = false;
  bool scripts_ran = false;  // the run had scripts and ran them
  // The environment and globals the run ended with, its scripts' changes and all.
  VariableList environment;
  VariableList globals;
  RunSummary summary;
};

// Told of the run's size before the first request, of each request as soon as it has ended, and of each
// unresolved variable the first time it is met.
struct RunObserver {
  std::function<void(std::size_t requests_per_iteration, std::uint64_t iterations)> on_start;
  std::function<void(const RequestOutcome&)> on_request;
  std::function<void(const std::string&)> on_unresolved;
};

// Refuses, before sending anything, folders the collection lacks and zero iterations.
asio::awaitable<std::expected<RunReport, std::string>> run_collection(const executor::HttpClient& client,
                                                                      const RunnableCollection& collection,
                                                                      const RunSettings& settings,
                                                                      const RunObserver& observer = {});

// The variables of one iteration (counted from 0), weakest source first: the globals, the collection's, the
// environment, the iteration's data row, the overrides.
VariableMap iteration_variables(const RunnableCollection& collection, const RunSettings& settings,
                                std::uint64_t iteration);

RunSummary summarize_run(const std::vector<RequestOutcome>& requests);

// One request as the runner hands it to the client.
struct SentRequest {
  std::string method;
  std::string url;
  http::HeaderFields headers;  // a later header of the same name replaces an earlier one
  std::optional<std::string> body;
};

// A built request in the form the client is handed it; the built request is used up.
SentRequest sent_form(BuiltRequest& built);

// Every request of the collection in document order, as a run of the collection alone sends it first:
// the collection's own variables and no other source. What the dashboard shows of an imported request.
// The collection is used up: each request's body leaves it once built, so the bodies are held once.
std::vector<SentRequest> first_sends(RunnableCollection collection);

}  // namespace velmora::collection
