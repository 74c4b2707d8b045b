#include "main/mcp_command.h"

#include "main/exit_error.h"
#include "mcp/mcp.h"

#include <velmora/text/stream_write.h>

namespace velmora::cli {

int run_mcp_command() {
  auto outcome = mcp::run_mcp_server();
  if (outcome) return 0;
  text::write_err("Error: " + quoted_diagnostic("MCP Server error: " + outcome.error()) + "\n");
  return 1;
}

}  // namespace velmora::cli
