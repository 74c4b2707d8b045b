/*
 * Carries one collection run from its options to an exit status. The collection is read and parsed
 * first, then the variable sources and limits are gathered into one settings object, and the
 * transfer settings are added last; a failure in reading or parsing ends the command before a
 * request is sent. The run then blocks until it is finished, while observer callbacks print
 * progress for the terminal reporter. Its report feeds the summary, the JSON and JUnit reports and
 * the exports, and the exit status is decided only after these have been tried.
 */
#include "main/run_command.h"

#include "collection/collection_run.h"
#include "collection/run_sources.h"
#include "executor/executor.h"
#include "main/input_file.h"
#include "main/junit_report.h"
#include "main/outputs.h"
#include "main/run_output.h"
#include "report/records_json.h"
#include "runtime/runtime.h"

#include <velmora/text/stream_write.h>

#include <expected>
#include <filesystem>
#include <type_traits>

namespace velmora::cli {

namespace {

constexpr int failed_requests = 1;
// Also the status when a report or export cannot be written, even if requests failed as well.
constexpr int unusable_input = 2;

// A file the run needs, as text; the failure names the file and what it was for.
std::expected<std::string, std::string> read_input(std::string_view what, const std::string& path) {
  auto text = read_text_file(std::filesystem::path(path));
  if (!text)
    return std::unexpected("cannot read " + std::string(what) + " '" + shown_path(path) +
                           "': " + text.error());
  return text;
}

// The report at `path`, or on standard output when no path is given.
std::expected<void, std::string> deliver(const std::optional<std::string>& path, const std::string& content) {
  if (!path) {
    text::write_out(content);
    return {};
  }
  if (auto written = write_file_bytes(*path, content); !written)
    return std::unexpected("cannot write '" + shown_path(*path) + "': " + written.error());
  return {};
}

// A variable source read from its file; a failure names the file.
template <class Reader>
auto read_source(std::string_view what, const std::string& path, Reader read)
    -> std::expected<typename std::invoke_result_t<Reader, std::string_view>::value_type, std::string> {
  // The two failures read differently: "cannot read the environment 'x'" for the file, "the
  // environment 'x': ..." for its content. The text is gone once this returns, so a reader's value
  // must own its data and not point into it.
  auto text = read_input(what, path);
  if (!text) return std::unexpected(text.error());
  auto value = read(*text);
  if (!value) return std::unexpected(std::string(what) + " '" + shown_path(path) + "': " + value.error());
  return std::move(*value);
}

// The name an exported environment or globals file carries: its source file's, without the export's
// suffixes, or `fallback` when the values were given on the command line alone.
std::string export_name(const std::optional<std::string>& source, std::string_view fallback) {
  if (!source) return std::string(fallback);
  std::string name = std::filesystem::path(*source).filename().string();
  // The order of the suffixes matters: shop.postman_environment.json loses ".json" first, which
  // brings ".postman_environment" to the end, and becomes "shop".
  for (std::string_view suffix : {".json", ".postman_environment", ".postman_globals"})
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

// Stops at the first source that cannot be used, so one error is reported even if several files
// are bad.
std::expected<collection::RunSettings, std::string> settings_of(const Run& run) {
  collection::RunSettings settings;
  if (run.environment) {
    auto values = read_source("the environment", *run.environment, collection::read_environment);
    if (!values) return std::unexpected(values.error());
    settings.environment = std::move(*values);
  }
  // Given one by one, they come after the file's values and so replace them.
  settings.environment.insert(settings.environment.end(), run.environment_variables.begin(),
                              run.environment_variables.end());
  if (run.globals) {
    auto values = read_source("the globals", *run.globals, collection::read_environment);
    if (!values) return std::unexpected(values.error());
    settings.globals = std::move(*values);
  }
  // Must follow the file's values, as in the environment above: the assignment would otherwise
  // throw away what the command line gave.
  settings.globals.insert(settings.globals.end(), run.global_variables.begin(), run.global_variables.end());
  if (run.iteration_data) {
    auto rows = read_source("the iteration data", *run.iteration_data, collection::read_iteration_data);
    if (!rows) return std::unexpected(rows.error());
    settings.iteration_data = std::move(*rows);
  }
  settings.overrides = run.variables;
  // For a/b/shop.json the default is a/b. For a bare shop.json it is an empty path, so file names
  // then resolve against the current directory.
  settings.files.working_dir = run.working_dir ? std::filesystem::path(*run.working_dir)
                                               : std::filesystem::path(run.collection).parent_path();
  settings.files.allow_outside = run.allow_outside_working_dir;
  settings.files.read = [](const std::filesystem::path& path) { return read_file_bytes(path); };
  settings.folders = run.folders;
  settings.iterations = run.iterations;
  settings.delay = std::chrono::milliseconds(run.delay_ms);
  settings.bail = run.bail;
  if (run.expect_status) settings.status_check = *run.expect_status;
  // The settings hold a status check either way; this flag keeps a check that was asked for apart
  // from the default.
  settings.status_check_given = run.expect_status.has_value();
  // Only the timeout comes from the options; the other limits keep their defaults.
  script::EngineLimits limits;
  limits.timeout = std::chrono::milliseconds(run.script_timeout_ms);
  settings.scripts = limits;
  return settings;
}

}  // namespace

int run_collection_command(const Run& run) {
  // The text is kept to the end of the command, since --export-collection writes it out again.
  auto text = read_input("the collection", run.collection);
  if (!text) {
    print_error(text.error());
    return unusable_input;
  }
  auto collection = collection::read_runnable_collection(*text);
  if (!collection) {
    print_error("collection '" + shown_path(run.collection) + "': " + collection.error());
    return unusable_input;
  }
  auto settings = settings_of(run);
  if (!settings) {
    print_error(settings.error());
    return unusable_input;
  }
  TransferSetup transfer = transfer_settings(run);
  if (transfer.warning) print_warning(*transfer.warning);
  settings->transfer = std::move(transfer.settings);

  // Outlives the observer's calls, which happen while the run lasts.
  std::uint64_t iterations = 1;
  // Without the terminal reporter the callbacks stay unset, so the run prints no progress.
  collection::RunObserver observer;
  if (run.reporters.cli) {
    observer.on_start = [&](std::size_t requests, std::uint64_t total) {
      // Has to be stored before the first request is printed: a total above 1 is what makes
      // on_request number the iterations.
      iterations = total;
      print_run_header(collection->name, requests, total);
    };
    observer.on_request = [&](const collection::RequestOutcome& o) { print_run_request(o, iterations > 1); };
    observer.on_unresolved = [](const std::string& name) { print_unresolved_variable(name); };
  }
  executor::HttpClient client = executor::build_http_client();
  auto report = runtime::block_on(collection::run_collection(client, *collection, *settings, observer));
  // An error here means there is no report at all. Requests that failed are counted inside the
  // report and decide the status at the end.
  if (!report) {
    print_error(report.error());
    return unusable_input;
  }
  if (run.reporters.cli) print_run_summary(*report);

  bool delivered = true;
  // A failed write is noted and the next output is still tried, so one bad path does not cost the
  // others. The content is built before the call, also for outputs that were not chosen.
  auto send = [&](bool chosen, const std::optional<std::string>& path, const std::string& content) {
    if (!chosen) return;
    if (auto done = deliver(path, content); !done) {
      print_error(done.error());
      delivered = false;
    }
  };
  // Naming a report's path turns that report on.
  send(run.reporters.json || run.json_export.has_value(), run.json_export,
       velmora::report::render(*report, velmora::json::Layout::indented) + "\n");
  send(run.reporters.junit || run.junit_export.has_value(), run.junit_export, junit_report(*report));
  // What the run ends with, its scripts' changes included.
  send(run.export_environment.has_value(), run.export_environment,
       collection::render_variable_export(report->environment, export_name(run.environment, "environment"),
                                          "environment"));
  send(run.export_globals.has_value(), run.export_globals,
       collection::render_variable_export(report->globals, export_name(run.globals, "globals"), "global"));
  send(run.export_collection.has_value(), run.export_collection, *text);
  // This check comes first on purpose: --suppress-exit-code hides failed requests, not a report
  // that could not be written. With 3 failed requests the status is 1, or 0 when suppressed, but 2
  // if a write failed.
  if (!delivered) return unusable_input;
  if (run.suppress_exit_code) return 0;
  return report->summary.failed > 0 ? failed_requests : 0;
}

}  // namespace velmora::cli
