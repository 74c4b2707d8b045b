#pragma once
// A collection as a load scenario: each virtual user runs the selected requests in document order as one
// iteration, then starts again. Every request is prepared once per run as a target, so that one without
// variables costs what a single-URL run's request costs; one that mentions a variable is built again from
// the user's own scope when it is sent.
#include "collection/run_model.h"
#include "collection/run_settings.h"
#include "collection/run_variables.h"
#include "load/engine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::load {

// One request of the scenario.
struct ScenarioStep {
  const collection::RunRequest* request = nullptr;  // in the collection the plan was made from
  bool templated = false;                           // mentions a variable: built at each send
  LoadTarget target;                                // prepared once when not templated
};

struct ScenarioPlan {
  std::vector<ScenarioStep> steps;  // document order
  // Scripts are not run in a scenario: one line says so when the selected requests have any.
  std::optional<std::string> warning;
};

// Whether any text of the request refers to a variable ("{{name}}", dynamic ones included).
bool mentions_variables(const collection::RunRequest& request);

// The selected requests of `collection` (settings.folders), each prepared from the variables of a first
// iteration unless it mentions one. `base` gives what every request shares (transfer settings); `route`
// as for a single-URL run. Fails on a folder the collection lacks, a selection without requests, or a
// request that cannot be built.
std::expected<ScenarioPlan, std::string> plan_scenario(const collection::RunnableCollection& collection,
                                                       const collection::RunSettings& settings,
                                                       const LoadOptions& base, Route route);

// The target of `step` for a user whose variables are `scope`: the prepared one, or the request built
// from the scope now.
std::expected<LoadTarget, std::string> step_target(const ScenarioStep& step,
                                                   const collection::VariableMap& scope,
                                                   const LoadOptions& base, Route route);

// The variables of a scenario's iteration (counted from 0): the runner's layers, with the data rows used in
// turn, starting again from the first when they run out.
collection::VariableMap scenario_scope(const collection::RunnableCollection& collection,
                                       const collection::RunSettings& settings, std::uint64_t iteration);

// Iterations over all users together: each taken once, in turn, so that data rows go out one per
// iteration (row = index modulo rows). None is left once `total` are taken.
class IterationCounter {
 public:
  explicit IterationCounter(std::optional<std::uint64_t> total) : total_(total) {}
  std::optional<std::uint64_t> take() {
    std::uint64_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (total_ && index >= *total_) return std::nullopt;
    return index;
  }

 private:
  const std::optional<std::uint64_t> total_;
  std::atomic<std::uint64_t> next_{0};
};

// A pause between two requests of one user: fixed, or drawn uniformly from [min, max].
struct ThinkTime {
  std::chrono::milliseconds min{0};
  std::chrono::milliseconds max{0};
};

// "MS" or "MIN-MAX" in whole milliseconds, MIN not above MAX.
std::expected<ThinkTime, std::string> read_think_time(std::string_view text);

std::chrono::milliseconds draw_think_time(const ThinkTime& think, std::mt19937_64& random);

}  // namespace velmora::load
