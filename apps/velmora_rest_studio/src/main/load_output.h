#pragma once
// Terminal output of the load and merge modes: the run's header, its report, and the merged report of a
// sharded run.
#include "executor/utc_time.h"
#include "load/merge.h"
#include "load/records.h"
#include "load/threshold.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::cli {

// Each function writes complete lines and flushes, so a pipe sees them as they come.

// The duration and rate rows appear only for runs that ask for them; no total (a run bounded by its
// duration alone) shows as "unlimited", any number given as itself.
void print_load_header(std::string_view url, std::uint64_t concurrency,
                       std::optional<std::uint64_t> total_requests,
                       std::optional<std::chrono::milliseconds> duration = {},
                       std::optional<double> rate = {});
void print_load_report(const load::LoadTestReport& report);
// One line after the report when --streams asked for sharing that HTTP/1.1 cannot do.
void print_streams_note(std::uint64_t streams, const load::LoadTestReport& report);
// After the report of a run given thresholds: each with its verdict, observed value and limit.
void print_threshold_verdicts(std::span<const load::ThresholdVerdict> verdicts);
// A start time that had already passed when the run was ready, by how long.
void print_late_start_warning(executor::UtcTime start_at, std::chrono::microseconds late);
// The merged report of a sharded run: which shards it holds, then the rows of a load report.
void print_merge_report(const load::MergedReport& merged);

// The same rows as text (styled or not), for tests and for the print functions above.
std::string load_header_text(std::string_view url, std::uint64_t concurrency,
                             std::optional<std::uint64_t> total_requests, bool styled,
                             std::optional<std::chrono::milliseconds> duration = {},
                             std::optional<double> rate = {});
std::string load_report_text(const load::LoadTestReport& report, bool styled);
// After the report of a run with failures: one line per status outside 2xx and per error kind.
std::string load_failures_text(const load::LoadTestReport& report, bool styled);
// "Thresholds     :", then one line per threshold: the mark, the expression padded to the longest, and
// the observed value.
std::string threshold_verdicts_text(std::span<const load::ThresholdVerdict> verdicts, bool styled);
std::string merge_report_text(const load::MergedReport& merged, bool styled);
std::string late_start_warning_text(executor::UtcTime start_at, std::chrono::microseconds late, bool styled);

}  // namespace velmora::cli
