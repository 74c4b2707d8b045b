#include "main/dispatch.h"

#include "collection/collection.h"
#include "executor/executor.h"
#include "main/cli.h"
#include "main/exit_error.h"
#include "main/import_file.h"
#include "main/outputs.h"
#include "main/run_command.h"
#include "main/terminal_write.h"
#include "main/update_command.h"
#include "mcp/mcp.h"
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
  print_banner(port);
  std::error_code failure = runtime::block_on(ui::run_dashboard_server(port));
  write_err("Error: " + os_error_diagnostic(failure) + "\n");
  return 1;
}

int run_request(const Request& r) {
  print_dispatch_line(r.method, r.url);
  executor::HttpClient client = executor::build_http_client();
  std::optional<std::string_view> body;
  if (r.data) body = *r.data;
  auto outcome = runtime::block_on(executor::execute_request(client, r.method, r.url, {}, body));
  if (outcome)
    print_request_report(*outcome);
  else
    print_request_error(outcome.error());
  return 0;
}

int run_load(const Load& l) {
  print_load_header(l.url, l.concurrency, l.requests);
  executor::HttpClient client = executor::build_http_client();
  auto report = runtime::block_on(executor::run_load_test(
      client,
      {.url = l.url, .method = l.method, .concurrency = l.concurrency, .total_requests = l.requests}));
  if (report)
    print_load_report(*report);
  else
    print_request_error(report.error());
  return 0;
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
                    },
                    *cli.command);
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace velmora::cli
