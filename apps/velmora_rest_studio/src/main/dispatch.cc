/*
 * Turns the arguments into one running mode: the parser yields either an Exit, whose texts and
 * status are passed on as they are, or a Cli, whose command variant picks the function to call.
 * That function's return value becomes the result of run(). exit_now() is a separate way out that
 * ends the process without returning.
 */
#include "main/dispatch.h"

#include "main/cli.h"
#include "main/completion_script.h"
#include "main/import_command.h"
#include "main/load_command.h"
#include "main/mcp_command.h"
#include "main/merge_command.h"
#include "main/request_command.h"
#include "main/run_command.h"
#include "main/ui_command.h"
#include "main/update_command.h"
#include "main/version_report.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>

#include <cstdio>
#include <cstdlib>

namespace velmora::cli {

namespace {

// Merges the lambdas' call operators into one overload set, so std::visit picks by type and a
// variant alternative without a fitting lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

int run(const std::vector<std::string>& args) {
  auto parsed = parse_command_line(args, style::enabled());
  if (auto* exit = std::get_if<Exit>(&parsed)) {
    text::write_out(exit->out);
    text::write_err(exit->err);
    return exit->status;
  }
  const Cli& cli = std::get<Cli>(parsed);
  // No subcommand starts the UI with the program-level port; the Ui subcommand carries its own.
  if (!cli.command) return run_ui_command(cli.port);
  return std::visit(Overloaded{
                        [](const Ui& ui) { return run_ui_command(ui.port); },
                        [](const Request& r) { return run_request_command(r); },
                        [](const Load& l) { return run_load_command(l); },
                        [](const Import& i) { return run_import_command(i); },
                        [](const Run& r) { return run_collection_command(r); },
                        [](const Mcp&) { return run_mcp_command(); },
                        [](const Update& u) { return run_update_command(u.descriptor); },
                        [](const Merge& m) { return run_merge_command(m); },
                        [](const Completion& c) { return run_completion_command(c.shell); },
                        [](const Version& v) { return run_version_command(v.verbose); },
                    },
                    *cli.command);
}

void exit_now(int status) {
  // std::_Exit skips atexit handlers and static destructors and need not flush stdio, hence the
  // explicit flushes first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace velmora::cli
