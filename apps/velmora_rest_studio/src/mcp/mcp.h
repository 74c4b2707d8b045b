#pragma once
// MCP (JSON-RPC 2.0 over standard input and output) with the tools http_request, load_test,
// import_postman and run_collection.
#include <expected>
#include <string>

namespace velmora::mcp {

// Serves on file descriptors 0 and 1 until the end of input, which stops a call still running. Call from a
// thread outside the runtime's pool: tool calls run on the pool from a thread of the server's own while
// this one reads on. Error: the read/write failure text.
std::expected<void, std::string> run_mcp_server(int in_fd = 0, int out_fd = 1);

}  // namespace velmora::mcp
