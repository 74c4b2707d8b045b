#pragma once
// The mcp mode: the MCP server on standard input and output.
namespace velmora::cli {

// 0 when the input ends; 1 after the error on standard error.
int run_mcp_command();

}  // namespace velmora::cli
