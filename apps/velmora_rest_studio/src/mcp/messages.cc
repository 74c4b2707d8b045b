/*
 * Turns one parsed JSON-RPC message into at most one outcome: an answer to send now, a tool call
 * to run, or a call to cancel. dispatch settles which protocol version governs the message, from
 * its _meta or else from the session, then checks its form and routes it by method. An initialize
 * and a request with a version in _meta both change the session, and so how later messages are
 * read. A tool call carries its own era, so call_answer shapes the result by the version it was
 * accepted under.
 */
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

constexpr int unsupported_protocol_version = -32022;
// Lists and the discovery never change while the process lives.
constexpr long long cache_ttl_ms = 3'600'000;

json server_info() {
  return json{{"name", "velmora-rest-studio"}, {"version", program_version}};
}

// The stateless members go into the result itself, so `result` has to be an object (ping passes an
// empty one, not null), and a _meta already in it is replaced.
json success(const json& id, json result, const Era& era) {
  if (era.stateless()) {
    result["resultType"] = "complete";
    result["_meta"] = json{{meta_server_info, server_info()}};
  }
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

json failure(const json& id, const ErrorAnswer& error, json data = nullptr) {
  json body{{"code", error.code}, {"message", error.message}};
  if (!data.is_null()) body["data"] = std::move(data);
  return json{{"error", std::move(body)}, {"id", id}, {"jsonrpc", "2.0"}};
}

json initialize_result(const std::string& version) {
  return json{{"protocolVersion", version},
              {"capabilities", json{{"tools", json::object()}}},
              {"serverInfo", server_info()}};
}

json discover_result() {
  return json{{"supportedVersions", json::array({stateless_version})},
              {"capabilities", json{{"tools", json::object()}}},
              {"ttlMs", cache_ttl_ms},
              {"cacheScope", "public"}};
}

// The pointer reaches into `message` and lasts no longer than it. The value may not be an object,
// so dispatch checks that before looking for keys.
const json* request_meta(const json& message) {
  const json* params = member(message, "params");
  return params != nullptr ? member(*params, "_meta") : nullptr;
}

// A client's response carries a result or an error and no method; nothing answers it.
bool is_response(const json& message) {
  return message.is_object() && !message.contains("method") &&
         (message.contains("result") || message.contains("error"));
}

// Current clients' requests must be well-formed JSON-RPC; the first version answered whatever it could.
std::optional<json> request_fault(const json& message) {
  auto invalid = [](std::string why, json id = nullptr) {
    return failure(id, ErrorAnswer{invalid_request, "Invalid Request: " + why});
  };
  if (!message.is_object()) return invalid("a message is one JSON object");
  const json* id = member(message, "id");
  // An absent id passes, as notifications have none, but an explicit null does not: it is neither
  // a string nor an integer. 1.5 fails the same way.
  if (id != nullptr && !id->is_string() && !id->is_number_integer())
    return invalid("the id must be a string or an integer");
  json answer_id = id != nullptr ? *id : json();
  const json* version = member(message, "jsonrpc");
  if (version == nullptr || *version != "2.0") return invalid("\"jsonrpc\" must be \"2.0\"", answer_id);
  const json* method = member(message, "method");
  if (method == nullptr || !method->is_string()) return invalid("the method must be a string", answer_id);
  return std::nullopt;
}

// A request of the stateless version must name a version the server has and the client's capabilities.
std::optional<json> stateless_fault(const json& meta, const json& id) {
  // The key must exist, since [] on a const object cannot add it; dispatch calls this only after
  // finding it.
  const json& asked = meta[meta_protocol_version];
  if (asked != stateless_version)
    return failure(id, ErrorAnswer{unsupported_protocol_version, "Unsupported protocol version"},
                   json{{"supported", json::array({stateless_version})}, {"requested", asked}});
  if (!meta.contains(meta_client_capabilities))
    return failure(id, ErrorAnswer{invalid_params,
                                   std::string("Invalid params: _meta lacks ") + meta_client_capabilities});
  return std::nullopt;
}

// A number id is echoed as read, so it must keep its value: one past the range of 64-bit integers (a
// 30-digit number, read as a double, which -2^63 - 1 rounds to -2^63) or of doubles (1e400) would come
// back rounded or as null.
bool echoes_exactly(const json& id) {
  if (!id.is_number_float()) return true;
  double value = id.get<double>();
  // Both bounds are strict because rounding lands on them: 2^64 is read as exactly the upper bound
  // and refused. 1.5 passes here and is left to request_fault.
  return value > -9223372036854775808.0 && value < 18446744073709551616.0;
}

Dispatched answered(json answer) {
  Dispatched d;
  d.answer = std::move(answer);
  return d;
}

}  // namespace

json parse_error_answer(std::string_view why) {
  return failure(json(), ErrorAnswer{-32700, "Parse error: " + std::string(why)});
}

json overlong_line_answer() {
  return parse_error_answer("message longer than " + std::to_string(max_line_bytes / 1'048'576) +
                            " MiB; skipped to the next line");
}

json empty_batch_answer() {
  return failure(json(), ErrorAnswer{invalid_request, "Invalid Request: an empty batch"});
}

Dispatched dispatch(const json& message, Session& session) {
  // Has to come before request_fault, which would answer a response with an error for its missing
  // method.
  if (is_response(message)) return {};
  if (const json* id = member(message, "id"); id != nullptr && !echoes_exactly(*id))
    return answered(failure(json(), ErrorAnswer{invalid_request,
                                                "Invalid Request: the id is a number outside "
                                                "the 64-bit integer range"}));
  const json* meta = request_meta(message);
  bool stateless = meta != nullptr && meta->is_object() && meta->contains(meta_protocol_version);
  // A request naming some other version in _meta still gets the stateless era, so that
  // stateless_fault can refuse it below.
  Era era{stateless ? std::string(stateless_version) : session.version};
  if (stateless) session.stateless_seen = true;
  // A batch from a stateless client has no _meta, so its era is the session's first version, which
  // skips the check; stateless_seen brings it back under it. Once an initialize has been served,
  // the session's version decides alone.
  if (era.current() || (session.stateless_seen && !session.initialized)) {
    if (auto fault = request_fault(message)) return answered(std::move(*fault));
  }

  const json* id = member(message, "id");
  const json* method_value = member(message, "method");
  std::string method =
      method_value != nullptr && method_value->is_string() ? method_value->get<std::string>() : "";
  const json answer_id = id != nullptr ? *id : json();
  static const json absent;
  const json* params = member(message, "params");

  // Only a missing id makes a notification. An explicit null is a present id, which the first
  // version answers with id null and the later ones have refused above.
  if (message.is_object() && id == nullptr) {
    // Notifications are not answered; of them only a cancel is acted on, and a tools/call needs an id.
    if (method == "notifications/cancelled" && params != nullptr) {
      if (const json* cancelled = member(*params, "requestId")) {
        Dispatched d;
        d.cancel = *cancelled;
        return d;
      }
    }
    return {};
  }
  // Comes after the notification branch, so a notification naming a wrong version stays
  // unanswered.
  if (stateless) {
    if (auto fault = stateless_fault(*meta, answer_id)) return answered(std::move(*fault));
  }

  if (method == "initialize" && !stateless) {
    session.version = negotiated_version(params != nullptr ? member(*params, "protocolVersion") : nullptr);
    session.initialized = true;
    // `era` was built before the negotiation, hence a new Era from the version just stored.
    return answered(success(answer_id, initialize_result(session.version), Era{session.version}));
  }
  if (method == "server/discover") {
    if (!stateless)
      return answered(failure(
          answer_id,
          ErrorAnswer{invalid_params, std::string("Invalid params: _meta lacks ") + meta_protocol_version}));
    return answered(success(answer_id, discover_result(), era));
  }
  if (method == "tools/list") {
    json result{{"tools", tool_descriptors(era)}};
    if (era.stateless()) {
      result["ttlMs"] = cache_ttl_ms;
      result["cacheScope"] = "public";
    }
    return answered(success(answer_id, std::move(result), era));
  }
  if (method == "tools/call") {
    if (auto unknown = unknown_tool(params != nullptr ? *params : absent, era))
      return answered(failure(answer_id, *unknown));
    Dispatched d;
    // Holds its own id, params and era, because the call runs after dispatch has returned and the
    // session may have changed by then.
    d.call = PendingCall{answer_id, params != nullptr ? *params : absent, era};
    return d;
  }
  // Hosts probe liveness with "ping" and expect an empty result.
  if (method == "ping") return answered(success(answer_id, json::object(), era));
  // A missing or non-string method ends here as an empty name, and so does a batch under the first
  // version.
  return answered(failure(answer_id, ErrorAnswer{method_not_found, "Method not found: " + method}));
}

json call_answer(const PendingCall& call, const http::Client& client, const Notify& notify,
                 std::atomic<bool>* interrupt) {
  // A result with isError takes the success path; only an error from call_tool itself becomes a
  // JSON-RPC error.
  auto result = call_tool(client, call.params, CallContext{call.era, notify, interrupt});
  if (!result) return failure(call.id, result.error());
  return success(call.id, std::move(*result), call.era);
}

}  // namespace velmora::mcp
