#include "mcp/messages.h"

#include "json/json_members.h"
#include "mcp/line_reader.h"
#include "mcp/tool_calls.h"
#include "mcp/tool_descriptors.h"

#include <velmora/version.h>

#include <string>

namespace velmora::mcp {

using nlohmann::json;
using velmora::json::member;

namespace {

json success(const json& id, json result) {
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

json failure(const json& id, const ErrorAnswer& error) {
  return json{
      {"error", json{{"code", error.code}, {"message", error.message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

json initialize_result() {
  return json{{"protocolVersion", "2024-11-05"},
              {"capabilities", json{{"tools", json::object()}}},
              {"serverInfo", json{{"name", "velmora-rest-studio"}, {"version", program_version}}}};
}

// A number id is echoed as read, so it must keep its value: one past the range of 64-bit integers (a
// 30-digit number, read as a double, which -2^63 - 1 rounds to -2^63) or of doubles (1e400) would come
// back rounded or as null.
bool echoes_exactly(const json& id) {
  if (!id.is_number_float()) return true;
  double value = id.get<double>();
  return value > -9223372036854775808.0 && value < 18446744073709551616.0;
}

json tool_result(std::string text) {
  return json{{"content", json::array({json{{"type", "text"}, {"text", std::move(text)}}})}};
}

}  // namespace

json overlong_line_answer() {
  return failure(json(), ErrorAnswer{-32700, "Parse error: message longer than " +
                                                 std::to_string(max_line_bytes / 1'048'576) +
                                                 " MiB; skipped to the next line"});
}

std::optional<json> handle_message(const json& message, const http::Client& client, const Notify& notify) {
  const json* id = member(message, "id");
  const json* method_value = member(message, "method");
  std::string method =
      method_value != nullptr && method_value->is_string() ? method_value->get<std::string>() : "";
  const json answer_id = id != nullptr ? *id : json();

  json answer;
  if (!echoes_exactly(answer_id)) {
    answer = failure(
        json(),
        ErrorAnswer{invalid_request, "Invalid Request: the id is a number outside the 64-bit integer range"});
  } else if (method == "initialize") {
    answer = success(answer_id, initialize_result());
  } else if (method == "tools/list") {
    answer = success(answer_id, json{{"tools", tool_descriptors()}});
  } else if (method == "tools/call") {
    static const json absent;
    const json* params = member(message, "params");
    auto outcome = call_tool(client, params != nullptr ? *params : absent, notify);
    answer =
        outcome ? success(answer_id, tool_result(std::move(*outcome))) : failure(answer_id, outcome.error());
  } else if (method == "ping") {
    // Hosts probe liveness with "ping" and expect an empty result.
    answer = success(answer_id, json::object());
  } else {
    answer = failure(answer_id, ErrorAnswer{method_not_found, "Method not found: " + method});
  }

  bool notification = message.is_object() && id == nullptr;
  if (notification) return std::nullopt;
  return answer;
}

}  // namespace velmora::mcp
