// The inputs of a collection run and of an update on arbitrary bytes: iteration data read as CSV or JSON,
// every row's values substituted with that row as the variables (so a value may refer to itself, or to
// others in a cycle), and the version comparison on the first two lines. Substitution stays within its
// bounds, and the comparison is a strict order.
#include "collection/run_sources.h"
#include "collection/run_variables.h"

#include <velmora/updater.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

using velmora::collection::VariableMap;

void substitute_within_bounds(const VariableMap& row) {
  using namespace velmora::collection;
  // A sixteenth of a request's budget: inputs that reach the bound (the budget limits each value too) stay
  // quick to run, through the same code as the full one.
  std::size_t budget = max_expansion_per_request / 16;
  for (const auto& [name, value] : row) {
    std::set<std::string> unresolved;
    const std::size_t before = budget;
    auto resolved = substitute(value, row, unresolved, budget);
    if (budget > before || before - budget > max_expansion_per_value) std::abort();
    // What it adds is counted: the text grows by no more than the budget it took.
    if (resolved && resolved->size() > value.size() + (before - budget)) std::abort();
    if (!resolved && resolved.error().empty()) std::abort();
  }
}

void compare_versions(std::string_view text) {
  std::size_t line_end = text.find('\n');
  std::string_view first = text.substr(0, line_end);
  std::string_view second = line_end == std::string_view::npos ? "" : text.substr(line_end + 1);
  second = second.substr(0, second.find('\n'));
  using velmora::updater::is_newer_version;
  if (is_newer_version(first, first) || is_newer_version(second, second)) std::abort();
  if (is_newer_version(first, second) && is_newer_version(second, first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rows = velmora::collection::read_iteration_data(text);
  if (!rows && rows.error().empty()) std::abort();
  if (rows)
    for (const VariableMap& row : *rows) substitute_within_bounds(row);
  compare_versions(text);
  return 0;
}
