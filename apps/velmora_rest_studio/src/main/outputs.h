#pragma once
// Terminal outputs of the request, load, import and run modes, and the dashboard banner.
#include "collection/collection.h"
#include "collection/collection_run.h"
#include "executor/records.h"
#include "executor/utc_time.h"
#include "load/merge.h"
#include "load/records.h"

#include <chrono>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::cli {

// Each function writes complete lines and flushes, so a pipe sees them as they come.
void print_banner(std::uint16_t port);
void print_dispatch_line(std::string_view method, std::string_view url);
// What -i and -o change in the request report.
struct RequestReportParts {
  bool headers = false;                  // the response headers after the status line
  std::optional<std::string> body_file;  // the body went to this file: named instead of shown
};
void print_request_report(const executor::ExecutionResult& result, const RequestReportParts& parts = {});
// "ERROR: " and the text: how every command reports a failure on standard error.
void print_error(std::string_view error);
// The -o file could not be written.
void print_output_error(std::string_view path, std::string_view description);
void print_failure_cause(std::string_view cause);
// "WARNING: " and the text, on standard error.
void print_warning(std::string_view warning);
void print_input_error(std::string_view path, std::string_view description);
// The duration and rate rows appear only for runs that ask for them; a total of no_request_limit shows
// as "unlimited".
void print_load_header(std::string_view url, std::uint64_t concurrency, std::uint64_t total_requests,
                       std::optional<std::chrono::milliseconds> duration = {},
                       std::optional<double> rate = {});
void print_load_report(const load::LoadTestReport& report);
// One line after the report when --streams asked for sharing that HTTP/1.1 cannot do.
void print_streams_note(std::uint64_t streams, const load::LoadTestReport& report);
// A JSON document on one line of standard output.
void print_json_line(std::string_view json);
// A start time that had already passed when the run was ready, by how long.
void print_late_start_warning(executor::UtcTime start_at, std::chrono::microseconds late);
// The merged report of a sharded run: which shards it holds, then the rows of a load report.
void print_merge_report(const load::MergedReport& merged);
void print_reading_line(std::string_view shown_path);
void print_read_error(std::string_view description);
void print_parse_error(std::string_view error);
void print_import_report(const collection::ImportedCollection& collection);
void print_run_header(std::string_view collection_name, std::size_t requests, std::uint64_t iterations);
void print_run_request(const collection::RequestOutcome& outcome, bool show_iteration);
void print_unresolved_variable(std::string_view name);
void print_run_summary(const collection::RunReport& report);

// The same rows as text (styled or not), for tests and for the print functions above.
std::string banner_text(std::uint16_t port, bool styled);
std::string dispatch_line_text(std::string_view method, std::string_view url, bool styled);
std::string request_report_text(const executor::ExecutionResult& result, bool styled,
                                const RequestReportParts& parts = {});
std::string error_text(std::string_view error, bool styled);
// The line after "ERROR:" saying why, in the client's own words.
std::string failure_cause_text(std::string_view cause, bool styled);
std::string warning_text(std::string_view warning, bool styled);
// A body file that cannot be read.
std::string input_error_text(std::string_view path, std::string_view description, bool styled);
std::string output_error_text(std::string_view path, std::string_view description, bool styled);
std::string load_header_text(std::string_view url, std::uint64_t concurrency, std::uint64_t total_requests,
                             bool styled, std::optional<std::chrono::milliseconds> duration = {},
                             std::optional<double> rate = {});
std::string load_report_text(const load::LoadTestReport& report, bool styled);
// After the report of a run with failures: one line per status outside 2xx and per error kind.
std::string load_failures_text(const load::LoadTestReport& report, bool styled);
std::string merge_report_text(const load::MergedReport& merged, bool styled);
std::string late_start_warning_text(executor::UtcTime start_at, std::chrono::microseconds late, bool styled);
std::string reading_line_text(std::string_view shown_path);
std::string read_error_text(std::string_view description);
std::string parse_error_text(std::string_view error);
std::string import_report_text(const collection::ImportedCollection& collection, bool styled);
std::string run_header_text(std::string_view collection_name, std::size_t requests, std::uint64_t iterations,
                            bool styled);
std::string run_request_text(const collection::RequestOutcome& outcome, bool show_iteration, bool styled);
std::string unresolved_variable_text(std::string_view name, bool styled);
std::string run_summary_text(const collection::RunReport& report, bool styled);

}  // namespace velmora::cli
