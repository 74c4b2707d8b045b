// Terminal output of the run mode: a header, one line per request as it ends, warnings about unresolved
// variables when first met, and the summary.
#include "main/run_output.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>

#include <fmt/format.h>

namespace velmora::cli {

namespace {

using style::Color;
using style::Emphasis;

std::string plural(std::uint64_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// "Folder / Sub / Request".
std::string request_path(const collection::RequestOutcome& outcome) {
  std::string out;
  for (const std::string& folder : outcome.folder_path) out += folder + " / ";
  return out + outcome.name;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

std::string run_header_text(std::string_view collection_name, std::size_t requests, std::uint64_t iterations,
                            bool on) {
  return "\u25B6 Running collection: " + style::paint(collection_name, {Emphasis::bold, Color::green}, on) +
         " (" + plural(requests, "request") + ", " + plural(iterations, "iteration") + ")\n";
}

std::string run_request_text(const collection::RequestOutcome& o, bool show_iteration, bool on) {
  std::string out = "  ";
  out += o.passed ? style::paint("\u2714 PASS", {Emphasis::bold, Color::green}, on)
                  : style::paint("\u2718 FAIL", {Emphasis::bold, Color::red}, on);
  out += " ";
  if (show_iteration) out += "#" + std::to_string(o.iteration) + " ";
  out += style::paint(request_path(o), {Emphasis::none, Color::white}, on) + " [" +
         style::paint(o.method, {Emphasis::bold, Color::green}, on) + "] " +
         style::paint(o.url, {Emphasis::none, Color::cyan}, on) + " -> ";
  if (const auto& r = o.response) {
    Color status_color = o.passed ? Color::green : Color::red;
    out += style::paint(fmt::format("{} {}", r->status, r->status_text), {Emphasis::bold, status_color}, on);
    out += "  " + style::paint(fmt::format("{:.2f} ms", r->latency_ms), {Emphasis::none, Color::yellow}, on);
    out += "  " + std::to_string(r->body_bytes) + " bytes";
  } else {
    out += style::paint("ERROR:", {Emphasis::bold, Color::red}, on) + " " + o.error;
  }
  std::vector<std::string> notes;
  if (!o.scripts_not_run.empty()) notes.push_back("scripts not run: " + joined(o.scripts_not_run));
  if (!o.skipped.empty()) notes.push_back("not sent: " + joined(o.skipped));
  for (const std::string& note : notes)
    out += "  " + style::paint("(" + note + ")", {Emphasis::dimmed, Color::none}, on);
  out += "\n";
  // What the request's scripts logged, asserted and failed on, indented under it.
  for (const script::ConsoleLine& line : o.console) {
    std::string level = line.level == "log" ? "" : line.level + ": ";
    out += "      " + style::paint("\u2502 " + level + line.text, {Emphasis::dimmed, Color::none}, on) + "\n";
  }
  for (const script::Assertion& a : o.assertions) {
    if (a.skipped) {
      out +=
          "      " + style::paint("- " + a.name + " (skipped)", {Emphasis::dimmed, Color::none}, on) + "\n";
    } else if (a.passed) {
      out += "      " + style::paint("\u2713", {Emphasis::none, Color::green}, on) + " " + a.name + "\n";
    } else {
      out += "      " + style::paint("\u2717 " + a.name, {Emphasis::none, Color::red}, on) + ": " + a.error +
             "\n";
    }
  }
  for (const std::string& error : o.script_errors)
    out += "      " + style::paint("\u2717 script error in the " + error, {Emphasis::bold, Color::red}, on) +
           "\n";
  return out;
}

std::string unresolved_variable_text(std::string_view name, bool on) {
  return style::paint("\u26A0 Unresolved variable {{" + std::string(name) + "}} is sent as typed",
                      {Emphasis::none, Color::yellow}, on) +
         "\n";
}

std::string run_summary_text(const collection::RunReport& report, bool on) {
  const auto& s = report.summary;
  std::string out = style::paint(std::string(60, '-'), {Emphasis::dimmed, Color::none}, on) + "\n";
  out +=
      "Requests : " + std::to_string(s.requests) +
      "   Passed : " + style::paint(std::to_string(s.passed), {Emphasis::none, Color::green}, on) +
      "   Failed : " +
      style::paint(std::to_string(s.failed), {Emphasis::none, s.failed > 0 ? Color::red : Color::green}, on) +
      "\n";
  if (report.scripts_ran)
    out +=
        "Tests    : " + std::to_string(s.assertions) + "   Passed : " +
        style::paint(std::to_string(s.assertions - s.assertions_failed), {Emphasis::none, Color::green}, on) +
        "   Failed : " +
        style::paint(std::to_string(s.assertions_failed),
                     {Emphasis::none, s.assertions_failed > 0 ? Color::red : Color::green}, on) +
        "\n";
  out += fmt::format("Latency  : total {:.2f} ms, average {:.2f} ms\n", s.total_latency_ms,
                     s.average_latency_ms);
  if (s.slowest) {
    const auto& slowest = report.requests[*s.slowest];
    out +=
        "Slowest  : " + request_path(slowest) + fmt::format(" ({:.2f} ms)\n", slowest.response->latency_ms);
  }
  if (report.bailed)
    out +=
        style::paint("Stopped at the first failed request (--bail)", {Emphasis::none, Color::red}, on) + "\n";
  return out;
}

void print_run_header(std::string_view collection_name, std::size_t requests, std::uint64_t iterations) {
  text::write_out(run_header_text(collection_name, requests, iterations, style::enabled()));
}
void print_run_request(const collection::RequestOutcome& outcome, bool show_iteration) {
  text::write_out(run_request_text(outcome, show_iteration, style::enabled()));
}
void print_unresolved_variable(std::string_view name) {
  text::write_out(unresolved_variable_text(name, style::enabled()));
}
void print_run_summary(const collection::RunReport& report) {
  text::write_out(run_summary_text(report, style::enabled()));
}

}  // namespace velmora::cli
