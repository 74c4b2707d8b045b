#include "main/junit_report.h"
#include <velmora/text/unicode_text.h>

#include <fmt/format.h>

#include <algorithm>

namespace velmora::cli {

namespace {

// Text fit for an XML 1.0 attribute or element: valid UTF-8, markup characters escaped, and the control
// characters XML cannot carry at all dropped.
std::string xml_text(std::string_view raw) {
  std::string out;
  for (char c : text::utf8_lossy(raw)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out;
}

std::string seconds(double milliseconds) {
  return fmt::format("{:.3f}", milliseconds / 1000.0);
}

struct Suite {
  std::string name;
  std::vector<const collection::RequestOutcome*> cases;
  std::size_t failures = 0;
  std::size_t errors = 0;
  double time_ms = 0.0;
};

std::string suite_name(const collection::RunReport& report, const collection::RequestOutcome& outcome) {
  if (outcome.folder_path.empty()) return report.collection_name;
  std::string name;
  for (const std::string& folder : outcome.folder_path) name += (name.empty() ? "" : " / ") + folder;
  return name;
}

std::string testcase(const collection::RunReport& report, const Suite& suite,
                     const collection::RequestOutcome& o) {
  std::string name = o.name;
  if (report.iterations > 1) name += " (iteration " + std::to_string(o.iteration) + ")";
  std::string out = "    <testcase name=\"" + xml_text(name) + "\" classname=\"" + xml_text(suite.name) +
                    "\" time=\"" + seconds(o.response ? o.response->latency_ms : 0.0) + "\"";
  std::vector<std::string> notes;
  if (!o.scripts_not_run.empty()) {
    std::string kinds;
    for (const std::string& kind : o.scripts_not_run) kinds += (kinds.empty() ? "" : ", ") + kind;
    notes.push_back("scripts not run: " + kinds);
  }
  for (const std::string& skipped : o.skipped) notes.push_back("not sent: " + skipped);
  if (o.passed && notes.empty()) return out + "/>\n";
  out += ">\n";
  std::string what = o.method + " " + o.url;
  if (!o.response)
    out += "      <error message=\"" + xml_text(o.error) + "\" type=\"RequestError\">" + xml_text(what) +
           "</error>\n";
  else if (!o.passed && (!o.script_errors.empty() ||
                         std::ranges::any_of(o.assertions, [](const auto& a) { return !a.passed; }))) {
    // What the scripts found, each on a line of its own; the first is the message.
    std::vector<std::string> found;
    for (const auto& a : o.assertions)
      if (!a.passed) found.push_back(a.name + ": " + a.error);
    for (const std::string& error : o.script_errors) found.push_back(error);
    std::string text;
    for (const std::string& line : found) text += line + "\n";
    out += "      <failure message=\"" + xml_text(found.front()) + "\" type=\"AssertionError\">" +
           xml_text(what + "\n" + text) + "</failure>\n";
  } else if (!o.passed)
    out += "      <failure message=\"" +
           xml_text(fmt::format("unexpected status {} {}", o.response->status, o.response->status_text)) +
           "\" type=\"StatusCheck\">" + xml_text(what) + "</failure>\n";
  if (!notes.empty()) {
    std::string text;
    for (const std::string& note : notes) text += note + "\n";
    out += "      <system-out>" + xml_text(text) + "</system-out>\n";
  }
  return out + "    </testcase>\n";
}

}  // namespace

std::string junit_report(const collection::RunReport& report) {
  std::vector<Suite> suites;
  for (const auto& outcome : report.requests) {
    std::string name = suite_name(report, outcome);
    auto suite = std::ranges::find(suites, name, &Suite::name);
    if (suite == suites.end()) suite = suites.insert(suites.end(), Suite{name, {}, 0, 0, 0.0});
    suite->cases.push_back(&outcome);
    if (!outcome.response)
      ++suite->errors;
    else if (!outcome.passed)
      ++suite->failures;
    if (outcome.response) suite->time_ms += outcome.response->latency_ms;
  }
  std::size_t failures = 0, errors = 0;
  for (const Suite& suite : suites) {
    failures += suite.failures;
    errors += suite.errors;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format("<testsuites name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" time=\"{}\">\n",
                     xml_text(report.collection_name), report.requests.size(), failures, errors,
                     seconds(report.summary.total_latency_ms));
  for (std::size_t i = 0; i < suites.size(); ++i) {
    const Suite& suite = suites[i];
    out += fmt::format(
        "  <testsuite name=\"{}\" id=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" skipped=\"0\" "
        "time=\"{}\">\n",
        xml_text(suite.name), i, suite.cases.size(), suite.failures, suite.errors, seconds(suite.time_ms));
    for (const auto* outcome : suite.cases) out += testcase(report, suite, *outcome);
    out += "  </testsuite>\n";
  }
  return out + "</testsuites>\n";
}

}  // namespace velmora::cli
