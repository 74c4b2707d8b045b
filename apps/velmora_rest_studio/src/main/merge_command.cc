#include "main/merge_command.h"

#include "json/json_reader.h"
#include "load/merge.h"
#include "main/input_file.h"
#include "main/load_output.h"
#include "main/outputs.h"
#include "report/records_json.h"
#include "report/shard_report_json.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace velmora::cli {

namespace {

// One report in the whole text, or one report per line (as several shards' logs put together give).
std::expected<std::vector<nlohmann::json>, std::string> read_documents(std::string_view text) {
  auto whole = json::read_document(text);
  if (whole) return std::vector{std::move(*whole)};
  std::vector<nlohmann::json> documents;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    auto document = json::read_document(line);
    if (!document) return std::unexpected(fmt::format("line {}: {}", line_number, document.error()));
    documents.push_back(std::move(*document));
  }
  if (documents.empty()) return std::unexpected(whole.error());
  return documents;
}

// An absent or empty file is a shard that left no report (a pod that never wrote one): under
// --allow-missing it is noted and its shard counts as missing, as a file not given at all would.
std::expected<std::vector<load::ShardReport>, std::string> read_shard_reports(const std::string& file,
                                                                              bool allow_missing) {
  std::string shown = file == "-" ? "standard input" : shown_path(file);
  std::error_code failure;
  bool absent = file != "-" && !std::filesystem::exists(file, failure) && !failure;
  if (absent && allow_missing) {
    print_warning(fmt::format("{}: no such file; its shard counts as missing", shown));
    return std::vector<load::ShardReport>{};
  }
  auto text = read_text_file(file == "-" ? "/dev/stdin" : file);
  if (!text) return std::unexpected(fmt::format("{}: {}", shown, text.error()));
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
    if (!allow_missing)
      return std::unexpected(
          fmt::format("{}: empty, no shard report (--allow-missing merges the others)", shown));
    print_warning(fmt::format("{}: empty; its shard counts as missing", shown));
    return std::vector<load::ShardReport>{};
  }
  auto documents = read_documents(*text);
  if (!documents) return std::unexpected(fmt::format("{}: {}", shown, documents.error()));
  std::vector<load::ShardReport> reports;
  for (const nlohmann::json& document : *documents) {
    auto report = report::read_shard_report(document);
    if (!report) return std::unexpected(fmt::format("{}: {}", shown, report.error()));
    reports.push_back(std::move(*report));
  }
  return reports;
}

}  // namespace

int run_merge_command(const Merge& merge) {
  std::vector<load::ShardReport> shards;
  for (const std::string& file : merge.files) {
    auto reports = read_shard_reports(file, merge.allow_missing);
    if (!reports) {
      print_error(reports.error());
      return 1;
    }
    shards.insert(shards.end(), reports->begin(), reports->end());
  }
  auto tolerance = merge.start_tolerance ? std::chrono::round<std::chrono::microseconds>(
                                               std::chrono::duration<double>(*merge.start_tolerance))
                                         : load::default_start_tolerance;
  auto merged = load::merge_shard_reports(shards, merge.allow_missing, tolerance);
  if (!merged) {
    print_error(merged.error());
    return 1;
  }
  if (merged->clock_skew > load::warned_start_spread)
    print_warning(
        fmt::format("the shards' clocks differ by up to {:.3f} s; their times are taken on the clock "
                    "they measured against (--wait-for)",
                    std::chrono::duration<double>(merged->clock_skew).count()));
  if (merged->start_spread > load::warned_start_spread)
    print_warning(
        fmt::format("the shards started {:.3f} s apart; the figures include their ramp (check the "
                    "machines' clocks, or start them together with --start-at)",
                    std::chrono::duration<double>(merged->start_spread).count()));
  if (merge.json)
    print_json_line(json::write(report::to_json(*merged), json::Layout::compact));
  else
    print_merge_report(*merged);
  return 0;
}

}  // namespace velmora::cli
