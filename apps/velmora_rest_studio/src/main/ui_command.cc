#include "main/ui_command.h"

#include "main/exit_error.h"
#include "main/outputs.h"
#include "runtime/process_resources.h"
#include "runtime/runtime.h"
#include "ui/dashboard.h"

#include <velmora/text/stream_write.h>

namespace velmora::cli {

int run_ui_command(std::uint16_t port) {
  runtime::share_allocator_arenas();
  auto listener = ui::listen_on_loopback(port);
  // The banner names the bound port; when binding fails it still comes first, with the port asked for.
  print_banner(listener ? listener->port : port);
  std::error_code failure =
      listener ? runtime::block_on(ui::run_dashboard_server(std::move(*listener))) : listener.error();
  text::write_err("Error: " + os_error_diagnostic(failure) + "\n");
  return 1;
}

}  // namespace velmora::cli
