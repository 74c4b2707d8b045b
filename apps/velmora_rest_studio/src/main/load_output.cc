// Terminal output of the load mode: the header before the run and the report after it.
#include "main/load_output.h"
#include "executor/request_url.h"
#include "main/outputs.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include <algorithm>

namespace velmora::cli {

namespace {

using style::Color;
using style::Emphasis;

// Line by line, flushing each, so a pipe sees every row as soon as it is printed.
void write_rows(std::string_view text) {
  while (!text.empty()) {
    auto end = text.find('\n');
    auto row = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text::write_out(row);
    text.remove_prefix(row.size());
  }
}

std::string row(std::string_view label, const std::string& value, std::string_view unit = {}) {
  return std::string(label) + value + std::string(unit) + "\n";
}

}  // namespace

std::string load_header_text(std::string_view url, std::uint64_t concurrency,
                             std::optional<std::uint64_t> total_requests, bool on,
                             std::optional<std::chrono::milliseconds> duration, std::optional<double> rate) {
  const std::string rule = style::paint(std::string(60, '='), {Emphasis::none, Color::cyan}, on) + "\n";
  std::string out = rule;
  out += style::paint("  \U0001F680 LAUNCHING VELMORA STRESS SPIKE LOAD RUNNER",
                      {Emphasis::bold, Color::green}, on) +
         "\n";
  out += rule;
  out += row("Target URL     : ",
             style::paint(executor::with_password_masked(url), {Emphasis::none, Color::cyan}, on));
  out +=
      row("Concurrency    : ", style::paint(std::to_string(concurrency), {Emphasis::none, Color::yellow}, on),
          " Virtual Users");
  std::string total = total_requests ? std::to_string(*total_requests) : "unlimited";
  out += row("Total Requests : ", style::paint(total, {Emphasis::bold, Color::white}, on));
  if (duration)
    out += row("Duration       : ",
               style::paint(fmt::format("{:g}", std::chrono::duration<double>(*duration).count()),
                            {Emphasis::bold, Color::white}, on),
               " seconds");
  if (rate)
    out +=
        row("Rate           : ", style::paint(fmt::format("{:g}", *rate), {Emphasis::bold, Color::white}, on),
            " req/sec");
  out += style::paint("Firing requests...", {Emphasis::dimmed, Color::none}, on) + "\n";
  return out;
}

std::string load_report_text(const load::LoadTestReport& r, bool on) {
  std::string out = style::paint(std::string(60, '-'), {Emphasis::none, Color::green}, on) + "\n";
  out += row("Completed in   : ", fmt::format("{:.3f}", r.elapsed_secs), " seconds");
  out += row("Throughput     : ",
             style::paint(fmt::format("{:.1f}", r.requests_per_sec), {Emphasis::bold, Color::green}, on),
             " req/sec");
  out += row("Success (2xx)  : ",
             style::paint(std::to_string(r.successful), {Emphasis::none, Color::green}, on));
  out += row("Failed         : ", style::paint(std::to_string(r.failed), {Emphasis::none, Color::red}, on));
  out += row("Avg Latency    : ", fmt::format("{:.2f}", r.avg_latency_ms), " ms");
  out += row("p50 Latency    : ", fmt::format("{:.2f}", r.p50_ms), " ms");
  out += row("p90 Latency    : ", fmt::format("{:.2f}", r.p90_ms), " ms");
  out += row("p99 Latency    : ", fmt::format("{:.2f}", r.p99_ms), " ms");
  // Rows only for runs that asked for a rate or were interrupted.
  if (r.target_rate > 0.0) {
    double behind = std::max(0.0, (r.target_rate - r.requests_per_sec) / r.target_rate * 100.0);
    out += row("Target Rate    : ", fmt::format("{:.1f}", r.target_rate),
               fmt::format(" req/sec ({:.1f}% behind)", behind));
  }
  if (r.interrupted)
    out += row("Interrupted    : ", style::paint("yes", {Emphasis::bold, Color::yellow}, on),
               ", the figures cover the requests that finished");
  out += style::paint(std::string(60, '='), {Emphasis::none, Color::cyan}, on) + "\n";
  return out;
}

std::string merge_report_text(const load::MergedReport& m, bool on) {
  std::string merged = fmt::format("{} of {}", m.shard_count - m.missing_shards.size(), m.shard_count);
  if (!m.missing_shards.empty()) {
    std::vector<std::string> missing;
    for (std::uint64_t i : m.missing_shards) missing.push_back(fmt::format("{}/{}", i, m.shard_count));
    merged += style::paint(fmt::format(" (missing {})", fmt::join(missing, ", ")),
                           {Emphasis::none, Color::red}, on);
  }
  std::string out =
      row("Target URL     : ", style::paint(m.report.target_url, {Emphasis::none, Color::cyan}, on));
  out += row("Shards merged  : ", merged);
  if (!m.interrupted_shards.empty()) {
    std::vector<std::string> names;
    for (std::uint64_t i : m.interrupted_shards) names.push_back(fmt::format("{}/{}", i, m.shard_count));
    out += row("Interrupted in : ",
               style::paint(fmt::format("{}", fmt::join(names, ", ")), {Emphasis::bold, Color::yellow}, on),
               " (their figures cover the requests that finished)");
  }
  out += row("Total Requests : ",
             style::paint(std::to_string(m.report.total_requests), {Emphasis::bold, Color::white}, on));
  return out + load_report_text(m.report, on);
}

void print_merge_report(const load::MergedReport& merged) {
  write_rows(merge_report_text(merged, style::enabled()));
}

std::string late_start_warning_text(executor::UtcTime start_at, std::chrono::microseconds late, bool on) {
  return style::paint("warning:", {Emphasis::bold, Color::yellow}, on) +
         fmt::format(" the start time {} passed {:.3f} s before this shard was ready; starting now\n",
                     executor::format_utc_time(start_at), std::chrono::duration<double>(late).count());
}

std::string load_failures_text(const load::LoadTestReport& r, bool on) {
  std::string out;
  for (const auto& [status, count] : r.status_counts)
    if (status < 200 || status > 299)
      out += row(fmt::format("Status {:<7} : ", status),
                 style::paint(std::to_string(count), {Emphasis::none, Color::red}, on));
  for (const auto& [kind, count] : r.error_counts)
    out += row("Error          : ", style::paint(std::to_string(count), {Emphasis::none, Color::red}, on),
               " " + kind);
  if (r.retries > 0)
    out +=
        row("Retried        : ", style::paint(std::to_string(r.retries), {Emphasis::none, Color::yellow}, on),
            " sent again after a reused connection closed unanswered");
  return out;
}

std::string threshold_verdicts_text(std::span<const load::ThresholdVerdict> verdicts, bool on) {
  std::size_t width = 0;
  for (const auto& verdict : verdicts) width = std::max(width, verdict.expression.size());
  std::string out = "Thresholds     :\n";
  for (const auto& verdict : verdicts) {
    std::string mark = verdict.passed ? style::paint("\u2713", {Emphasis::bold, Color::green}, on)
                                      : style::paint("\u2717", {Emphasis::bold, Color::red}, on);
    // Expressions are ASCII (the grammar takes nothing else), so their size is their width.
    out += fmt::format("  {} {:<{}}   observed {}\n", mark, verdict.expression, width,
                       load::observed_text(verdict));
  }
  return out;
}

void print_threshold_verdicts(std::span<const load::ThresholdVerdict> verdicts) {
  write_rows(threshold_verdicts_text(verdicts, style::enabled()));
}

void print_load_header(std::string_view url, std::uint64_t concurrency,
                       std::optional<std::uint64_t> total_requests,
                       std::optional<std::chrono::milliseconds> duration, std::optional<double> rate) {
  write_rows(load_header_text(url, concurrency, total_requests, style::enabled(), duration, rate));
}

void print_load_report(const load::LoadTestReport& report) {
  write_rows(load_report_text(report, style::enabled()));
  write_rows(load_failures_text(report, style::enabled()));
}

void print_streams_note(std::uint64_t streams, const load::LoadTestReport& report) {
  if (streams <= 1 || report.protocol.empty() || report.protocol.find("HTTP/2") != std::string::npos) return;
  write_rows("--streams has no effect with HTTP/1.1: one connection per virtual user\n");
}

void print_json_line(std::string_view json) {
  text::write_out(std::string(json) + "\n");
}

void print_late_start_warning(executor::UtcTime start_at, std::chrono::microseconds late) {
  text::write_err(late_start_warning_text(start_at, late, style::enabled()));
}

}  // namespace velmora::cli
