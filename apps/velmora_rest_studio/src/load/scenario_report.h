#pragma once
// The report of a collection run as load: the totals over every request, as a single-URL run reports
// them, then the figures of each request of the collection and of the users' iterations.
#include "load/records.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora::load {

// What the users recorded for one request of the collection.
struct ScenarioRequestCounts {
  std::vector<std::string> folder_path;  // outermost first
  std::string name;
  std::map<std::uint16_t, std::uint64_t> status_counts;
  std::map<std::string, std::uint64_t> error_counts;  // failures without a response, by short kind
  LatencyHistogram latency_histogram;
};

// One request's figures by the rule of a single-URL report (count, failures, rate, p50, p99, max,
// statuses, errors, the exact distribution), and its p95.
struct ScenarioRequestFigures {
  std::vector<std::string> folder_path;
  std::string name;
  LoadTestReport figures;
  double p95_ms = 0.0;
};

struct ScenarioIterationFigures {
  std::uint64_t completed = 0;
  double p50_ms = 0.0;
  double p95_ms = 0.0;
  double p99_ms = 0.0;
  LatencyHistogram duration_histogram;  // microseconds per completed iteration
};

struct ScenarioReport {
  LoadTestReport totals;                         // over all requests
  std::vector<ScenarioRequestFigures> requests;  // document order
  ScenarioIterationFigures iterations;
};

// Every recorded request has a latency, so a request's count is that of its distribution. `name` stands
// where a single-URL report names its URL; the totals' protocol and rate are left to the caller.
ScenarioReport summarize_scenario(std::string name, std::vector<ScenarioRequestCounts> requests,
                                  LatencyHistogram iteration_durations, double elapsed_secs);

}  // namespace velmora::load
