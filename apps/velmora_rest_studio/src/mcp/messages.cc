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
  if (method == "initialize") {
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
