#include "main/dispatch.h"

#include "collection/collection.h"
#include "executor/executor.h"
#include "executor/load_shard.h"
#include "executor/utc_time.h"
#include "json/records_json.h"
#include "json/shard_report_json.h"
#include "main/cli.h"
#include "main/exit_error.h"
#include "main/import_file.h"
#include "main/input_file.h"
#include "main/load_progress.h"
#include "main/merge_command.h"
#include "main/outputs.h"
#include "main/run_command.h"
#include "main/terminal_write.h"
#include "main/update_command.h"
#include "mcp/mcp.h"
#include "runtime/process_resources.h"
#include "runtime/runtime.h"
#include "style/term_style.h"
#include "ui/dashboard.h"

#include <cstdio>
#include <cstdlib>

namespace velmora::cli {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

int run_dashboard(std::uint16_t port) {
  runtime::share_allocator_arenas();
  auto listener = ui::listen_on_loopback(port);
  // The banner names the bound port; when binding fails it still comes first, with the port asked for.
  print_banner(listener ? listener->port : port);
  std::error_code failure =
      listener ? runtime::block_on(ui::run_dashboard_server(std::move(*listener))) : listener.error();
  write_err("Error: " + os_error_diagnostic(failure) + "\n");
  return 1;
}

// The body given by -d or read from --data-file; the error is already printed.
template <class Command>
std::expected<std::optional<std::string>, std::string> body_of(const Command& c) {
  if (!c.data_file) return c.data;
  auto bytes = read_input_bytes(*c.data_file);
  if (!bytes) {
    print_input_error(*c.data_file, bytes.error());
    return std::unexpected(bytes.error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

int run_request(const Request& r) {
  auto body = body_of(r);
  if (!body) return 2;
  http::TransferSettings settings = transfer_settings(r);
  if (r.json)
    write_err(dispatch_line_text(r.method, r.url, style::enabled()));
  else
    print_dispatch_line(r.method, r.url);
  executor::HttpClient client = executor::build_http_client();
  std::optional<std::string_view> body_view;
  if (*body) body_view = **body;
  auto outcome =
      runtime::block_on(executor::execute_request(client, r.method, r.url, r.headers, body_view, settings));
  if (!outcome && r.json) {
    write_out(json::failure_object(outcome.error().message, outcome.error().cause) + "\n");
    return 1;
  }
  if (!outcome) {
    print_request_error(outcome.error().message);
    print_failure_cause(outcome.error().cause);
    return r.fail ? 1 : 0;
  }
  bool saved = true;
  if (r.output) {
    const std::string& bytes = outcome->raw_body ? *outcome->raw_body : outcome->response_body;
    if (auto written = write_file_bytes(*r.output, bytes); !written) {
      print_output_error(*r.output, written.error());
      saved = false;
    }
  }
  if (r.json) {
    write_out(json::render(*outcome, json::Layout::compact) + "\n");
  } else {
    RequestReportParts parts{.headers = r.include, .body_file = {}};
    if (r.output && saved) parts.body_file = shown_path(*r.output);
    print_request_report(*outcome, parts);
  }
  if (!saved) return 1;
  return r.fail && outcome->status >= 400 ? 1 : 0;
}

int run_load(const Load& l) {
  auto body = body_of(l);
  if (!body) return 2;
  // A duration without a count bounds the run by time alone.
  std::uint64_t total = l.duration && !l.requests_given ? executor::no_request_limit : l.requests;
  executor::LoadOptions whole{.url = l.url,
                              .method = l.method,
                              .concurrency = l.concurrency,
                              .total_requests = total,
                              .headers = l.headers,
                              .body = std::move(*body),
                              .transfer = transfer_settings(l),
                              .streams = l.streams,
                              .duration = l.duration,
                              .rate = l.rate};
  // A shard sends its share of the run; its report still names the whole run's options.
  auto options = l.shard ? executor::shard_options(whole, *l.shard) : whole;
  if (!options) {
    print_request_error(options.error());
    return 1;
  }
  if (l.json)
    write_err(load_header_text(options->url, options->concurrency, options->total_requests, style::enabled(),
                               options->duration, options->rate));
  else
    print_load_header(options->url, options->concurrency, options->total_requests, options->duration,
                      options->rate);
  executor::HttpClient client = executor::build_http_client();
  if (l.start_at) {
    auto late = executor::sleep_until(*l.start_at);
    if (late > std::chrono::microseconds{0}) print_late_start_warning(*l.start_at, late);
  }
  executor::UtcTime started = executor::utc_now();
  ProgressLine progress;
  InterruptCatcher interrupt;
  executor::LoadWatch watch;
  watch.interrupt = &interrupt.interrupted();
  if (progress.active())
    watch.on_progress = [&progress](const executor::LoadProgress& p) { progress.draw(p); };
  auto report = runtime::block_on(executor::run_load_test(client, *options, std::move(watch)));
  progress.clear();
  if (!report && l.json) {
    write_out(json::error_object(report.error()) + "\n");
    return 1;
  }
  if (!report) {
    print_request_error(report.error());
    return l.fail ? 1 : 0;
  }
  if (l.json) {
    auto document = json::to_json(*report, whole);
    if (l.shard) {
      // The end follows from the run's own elapsed time, so that one shard merged alone reports it as is.
      auto elapsed =
          std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(report->elapsed_secs));
      json::add_shard_members(document, *l.shard, started, started + elapsed);
    }
    write_out(json::write(document, json::Layout::compact) + "\n");
  } else {
    print_load_report(*report);
    print_streams_note(l.streams, *report);
  }
  // Requests abandoned in flight may still hold engine threads: end without running exit handlers.
  if (report->interrupted) exit_now(interrupted_exit_status);
  return l.fail && report->failed > 0 ? 1 : 0;
}

int run_import(const Import& i) {
  print_reading_line(shown_path(i.file));
  auto text = read_collection_file(std::filesystem::path(i.file));
  if (!text) {
    print_read_error(text.error());
    return 0;
  }
  auto collection = collection::parse_postman_collection(*text);
  if (collection)
    print_import_report(*collection);
  else
    print_parse_error(collection.error());
  return 0;
}

int run_mcp() {
  auto outcome = mcp::run_mcp_server();
  if (outcome) return 0;
  write_err("Error: " + quoted_diagnostic("MCP Server error: " + outcome.error()) + "\n");
  return 1;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  auto parsed = parse_command_line(args, style::enabled());
  if (auto* exit = std::get_if<Exit>(&parsed)) {
    write_out(exit->out);
    write_err(exit->err);
    return exit->status;
  }
  const Cli& cli = std::get<Cli>(parsed);
  if (!cli.command) return run_dashboard(cli.port);
  return std::visit(Overloaded{
                        [](const Ui& ui) { return run_dashboard(ui.port); },
                        [](const Request& r) { return run_request(r); },
                        [](const Load& l) { return run_load(l); },
                        [](const Import& i) { return run_import(i); },
                        [](const Run& r) { return run_collection_command(r); },
                        [](const Mcp&) { return run_mcp(); },
                        [](const Update& u) { return run_update_command(u.descriptor); },
                        [](const Merge& m) { return run_merge_command(m); },
                    },
                    *cli.command);
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace velmora::cli
