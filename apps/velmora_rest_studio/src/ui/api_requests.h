#pragma once
// Readers of the JSON bodies of POST /api/execute and POST /api/load, through the strict JSON reader: one
// object (members in any order, unknown ones skipped, none twice) or an array of exactly four values in
// member order. The members after the fourth ("timeout_s", "insecure", and for a load "headers", "body",
// "duration_s", "rate" and "progress") are optional and only given by name.
#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>
#include "collection/run_arguments.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace velmora::ui {

struct ExecuteApiRequest {
  std::string method;
  std::string url;
  http::HeaderFields headers;       // "headers": absent or null gives none
  std::optional<std::string> body;  // "body": absent or null gives none
  http::TransferSettings transfer;  // "timeout_s", "insecure"
};

struct LoadApiRequest {
  std::string method;
  std::string url;
  std::uint64_t virtual_users = 0;
  // With "duration_s", "total_requests" may be absent or null: the duration alone bounds the run.
  std::uint64_t total_requests = 0;
  http::HeaderFields headers;                         // "headers": sent with every request
  std::optional<std::string> body;                    // "body": sent with every request
  http::TransferSettings transfer;                    // "timeout_s", "insecure"
  std::optional<std::chrono::milliseconds> duration;  // "duration_s": seconds
  std::optional<double> rate;                         // "rate": requests per second
  bool progress = false;                              // "progress": stream the run's figures as events
};

// Why a body was refused. `told`: the answer states the reason, as it does for a timeout past the longest
// and, for a load, the pacing and progress members; other faults are answered as invalid JSON without a
// reason (written out here for diagnostics).
struct ApiRefusal {
  std::string reason;
  bool told = false;
};
std::ostream& operator<<(std::ostream& out, const ApiRefusal& refusal);

std::expected<ExecuteApiRequest, ApiRefusal> read_execute_request(std::string_view body);
std::expected<LoadApiRequest, ApiRefusal> read_load_request(std::string_view body);

// POST /api/run: one JSON object with the members read_run_arguments takes. Unlike the two above, the
// reason is answered: a collection is easy to get subtly wrong.
std::expected<collection::RunArguments, std::string> read_run_request(std::string_view body);

}  // namespace velmora::ui
