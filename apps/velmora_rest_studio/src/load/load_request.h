#pragma once
// A load run as its front ends ask for it, before the engine's rules apply: the command line fills it from
// its options, the dashboard's /api/load and the MCP load_test tool from their JSON
// (report/request_arguments.h). load_options() is the one place that turns it into what the engine runs.
#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>
#include "load/records.h"
#include "load/threshold.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::load {

struct LoadRequest {
  std::string url;
  std::string method = std::string(default_method);
  std::uint64_t concurrency = default_concurrency;
  // Not given: default_total_requests, or with a duration none, the duration alone bounding the run.
  std::optional<std::uint64_t> total_requests;
  http::HeaderFields headers;
  std::optional<std::string> body;
  http::TransferSettings transfer;  // its timeout from http::timeout_from_seconds
  std::uint64_t streams = 1;
  std::optional<std::chrono::milliseconds> duration;
  std::optional<double> rate;
  std::optional<std::uint64_t> threads;
  bool no_retry = false;
  // Judged by the front end on the report; the engine does not see them.
  std::vector<Threshold> thresholds;
};

LoadOptions load_options(LoadRequest request);

}  // namespace velmora::load
