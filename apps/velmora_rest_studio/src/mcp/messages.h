#pragma once
// One JSON-RPC message in, at most one answer out.
#include <velmora/http/client.h>
#include "mcp/answer_writer.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace velmora::mcp {

// The answer object ({"id","jsonrpc","result"} or {"error","id","jsonrpc"}), or nothing for a notification
// (an object without "id"), which is handled all the same. Tool calls block until their operation ends,
// sending their notifications meanwhile through `notify`.
std::optional<nlohmann::json> handle_message(const nlohmann::json& message, const http::Client& client,
                                             const Notify& notify = {});

// The parse error (-32700, id null) answering a line too long to read.
nlohmann::json overlong_line_answer();

}  // namespace velmora::mcp
