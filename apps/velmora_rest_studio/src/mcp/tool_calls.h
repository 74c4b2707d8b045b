#pragma once
// "tools/call": runs one of the tools and yields its result text or the error to answer with.
#include <velmora/http/client.h>
#include "mcp/answer_writer.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace velmora::mcp {

struct ErrorAnswer {
  int code = 0;
  std::string message;
};

inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int internal_error = -32603;
inline constexpr int invalid_params = -32602;

// Blocks the calling thread (outside the runtime's pool) until the tool's operation has ended. The text is
// the indented rendering of the tool's record. A load test whose call asked for progress notifications
// sends them through `notify` meanwhile, and stops once they can no longer be sent.
std::expected<std::string, ErrorAnswer> call_tool(const http::Client& client, const nlohmann::json& params,
                                                  const Notify& notify = {});

}  // namespace velmora::mcp
