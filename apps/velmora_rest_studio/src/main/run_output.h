#pragma once
// Terminal output of the run mode: the run's header, each request as it ends, and the summary.
#include "collection/collection_run.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::cli {

// Each function writes complete lines and flushes, so a pipe sees them as they come.
void print_run_header(std::string_view collection_name, std::size_t requests, std::uint64_t iterations);
void print_run_request(const collection::RequestOutcome& outcome, bool show_iteration);
void print_unresolved_variable(std::string_view name);
void print_run_summary(const collection::RunReport& report);

// The same rows as text (styled or not), for tests and for the print functions above.
std::string run_header_text(std::string_view collection_name, std::size_t requests, std::uint64_t iterations,
                            bool styled);
std::string run_request_text(const collection::RequestOutcome& outcome, bool show_iteration, bool styled);
std::string unresolved_variable_text(std::string_view name, bool styled);
std::string run_summary_text(const collection::RunReport& report, bool styled);

}  // namespace velmora::cli
