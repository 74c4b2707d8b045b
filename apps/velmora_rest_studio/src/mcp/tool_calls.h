#pragma once
// "tools/call": runs one of the tools and yields the call's result, or the protocol error to answer with.
#include <velmora/http/client.h>
#include "mcp/answer_writer.h"
#include "mcp/protocol_versions.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <optional>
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

struct CallContext {
  Era era;
  Notify notify;  // progress notifications of a call that carried a progressToken
  // Set by the caller to stop the call (the call sets it too when its notifications can no longer go out):
  // the load engine dispatches no more, the runner sends no further request, a transfer is abandoned.
  std::atomic<bool>* interrupt = nullptr;
};

// The error answering a call of a tool that does not exist, which needs no running: for the first
// version method not found, for current clients invalid params.
std::optional<ErrorAnswer> unknown_tool(const nlohmann::json& params, const Era& era);

// Blocks the calling thread (outside the runtime's pool) until the tool's operation has ended. The result
// holds the indented rendering of the tool's record as its text. For the first version a tool that fails
// is a JSON-RPC error; for current clients it is a result with "isError" whose text says what happened
// and why, the structured record goes in "structuredContent" (from 2025-06-18), and only an unknown tool
// is an error (invalid params).
std::expected<nlohmann::json, ErrorAnswer> call_tool(const http::Client& client, const nlohmann::json& params,
                                                     const CallContext& context);

}  // namespace velmora::mcp
