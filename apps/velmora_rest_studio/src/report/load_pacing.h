#pragma once
// How long and how fast a load run goes, as the dashboard's /api/load and the MCP load_test tool take it:
// "duration_s", a number of seconds, and "rate", a number of requests per second (the units of -z and -q).
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace velmora::report {

struct LoadPacing {
  std::optional<std::chrono::milliseconds> duration;
  std::optional<double> rate;
};

// Either value may be absent (nullptr) or null: not asked. Otherwise a number above 0, the duration at
// most 100 days and at least a millisecond. The error names the member and what it must be.
std::expected<LoadPacing, std::string> read_load_pacing(const nlohmann::json* duration_s,
                                                        const nlohmann::json* rate);

}  // namespace velmora::report
