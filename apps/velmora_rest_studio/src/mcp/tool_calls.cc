#include "mcp/tool_calls.h"

#include "collection/collection.h"
#include "collection/run_arguments.h"
#include "executor/executor.h"
#include "json/json_members.h"
#include "load/load.h"
#include "load/load_request.h"
#include "mcp/progress_notices.h"
#include "report/records_json.h"
#include "report/request_arguments.h"
#include "runtime/runtime.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::mcp {

using nlohmann::json;
using velmora::json::member;

namespace {

using Outcome = std::expected<std::string, ErrorAnswer>;

std::optional<std::string> string_argument(const json& arguments, const char* key) {
  const json* value = member(arguments, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

ErrorAnswer refusal_answer(const velmora::report::ArgumentRefusal& refusal) {
  return ErrorAnswer{invalid_params, refusal.reason};
}

Outcome http_request(const http::Client& client, const json& arguments) {
  auto request = velmora::report::read_request_arguments(arguments, velmora::report::mcp_rules);
  if (!request) return std::unexpected(refusal_answer(request.error()));
  std::optional<std::string_view> body_view;
  if (request->body) body_view = *request->body;
  auto result = runtime::block_on(executor::execute_request(client, request->method, request->url,
                                                            request->headers, body_view, request->transfer));
  if (!result)
    return std::unexpected(ErrorAnswer{internal_error, "HTTP request error: " + result.error().message});
  return velmora::report::render(*result, velmora::json::Layout::indented);
}

Outcome load_test(const http::Client& client, const json& arguments, ProgressNotices notices) {
  auto request = velmora::report::read_load_arguments(arguments, velmora::report::mcp_rules);
  if (!request) return std::unexpected(refusal_answer(request.error()));
  load::LoadOptions options = load::load_options(std::move(*request));

  std::atomic<bool> caller_gone{false};
  load::LoadWatch watch;
  if (notices.wanted()) {
    watch.on_progress = [&notices, &caller_gone](const load::LoadProgress& progress) {
      if (!notices(progress)) caller_gone.store(true);
    };
    watch.interrupt = &caller_gone;
  }
  auto report = runtime::block_on(load::run_load_test(client, std::move(options), std::move(watch)));
  if (!report) return std::unexpected(ErrorAnswer{internal_error, "Load test error: " + report.error()});
  return velmora::report::render(*report, velmora::json::Layout::indented);
}

Outcome import_postman(const json& arguments) {
  std::string text = string_argument(arguments, "collection_json").value_or("");
  auto imported = collection::parse_postman_collection(text);
  if (!imported)
    return std::unexpected(ErrorAnswer{internal_error, "Postman import error: " + imported.error()});
  return velmora::report::render(*imported, velmora::json::Layout::indented);
}

// Runs the whole collection before answering; the report's requests keep their figures, not their bodies.
Outcome run_collection(const http::Client& client, const json& arguments) {
  auto given = collection::read_run_arguments(arguments);
  if (!given) return std::unexpected(ErrorAnswer{internal_error, "Collection run error: " + given.error()});
  auto runnable = collection::read_runnable_collection(given->collection_text);
  if (!runnable)
    return std::unexpected(ErrorAnswer{internal_error, "Collection run error: " + runnable.error()});
  auto report = runtime::block_on(collection::run_collection(client, *runnable, given->settings));
  if (!report) return std::unexpected(ErrorAnswer{internal_error, "Collection run error: " + report.error()});
  return velmora::report::render(*report, velmora::json::Layout::indented);
}

}  // namespace

Outcome call_tool(const http::Client& client, const json& params, const Notify& notify) {
  const json* name_value = member(params, "name");
  std::string name = name_value != nullptr && name_value->is_string() ? name_value->get<std::string>() : "";
  static const json absent;
  const json* given = member(params, "arguments");
  const json& arguments = given != nullptr ? *given : absent;
  if (name == "http_request") return http_request(client, arguments);
  if (name == "load_test") return load_test(client, arguments, ProgressNotices(params, notify));
  if (name == "import_postman") return import_postman(arguments);
  if (name == "run_collection") return run_collection(client, arguments);
  return std::unexpected(ErrorAnswer{method_not_found, "Tool not found: " + name});
}

}  // namespace velmora::mcp
