#include "mcp/tool_calls.h"

#include "collection/collection.h"
#include "collection/run_arguments.h"
#include "executor/executor.h"
#include "json/json_members.h"
#include "load/load.h"
#include "mcp/progress_notices.h"
#include "report/load_pacing.h"
#include "report/records_json.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <velmora/http/client.h>
#include <velmora/http/method.h>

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

// Only a JSON integer written without sign, fraction or exponent counts: 8.0, "8" and -1 do not.
std::uint64_t count_argument(const json& arguments, const char* key, std::uint64_t fallback) {
  const json* value = member(arguments, key);
  if (value == nullptr || !value->is_number_unsigned()) return fallback;
  return value->get<std::uint64_t>();
}

// String members of an object argument; other values are skipped.
http::HeaderFields headers_argument(const json& arguments) {
  http::HeaderFields headers;
  if (const json* given = member(arguments, "headers"); given != nullptr && given->is_object()) {
    for (const auto& [name, value] : given->items())
      if (value.is_string()) headers[name] = value.get<std::string>();
  }
  return headers;
}

// "timeout_s" (seconds above 0) and "insecure" (a boolean); a value of another type is refused.
std::expected<http::TransferSettings, ErrorAnswer> transfer_arguments(const json& arguments) {
  http::TransferSettings settings;
  if (const json* timeout = member(arguments, "timeout_s"); timeout != nullptr) {
    if (!timeout->is_number() || timeout->get<double>() <= 0)
      return std::unexpected(ErrorAnswer{invalid_params, "timeout_s must be a number of seconds above 0"});
    if (!(timeout->get<double>() <= http::longest_timeout_s))
      return std::unexpected(ErrorAnswer{
          invalid_params, fmt::format("timeout_s must be at most {} seconds", http::longest_timeout_s)});
    settings.total_timeout = http::timeout_from_seconds(timeout->get<double>());
  }
  if (const json* insecure = member(arguments, "insecure"); insecure != nullptr) {
    if (!insecure->is_boolean())
      return std::unexpected(ErrorAnswer{invalid_params, "insecure must be true or false"});
    settings.verify = !insecure->get<bool>();
  }
  return settings;
}

Outcome http_request(const http::Client& client, const json& arguments) {
  std::string method = string_argument(arguments, "method").value_or("GET");
  if (auto sent = http::request_method(method); !sent)
    return std::unexpected(ErrorAnswer{invalid_params, "invalid method '" + method + "': " + sent.error()});
  std::string url = string_argument(arguments, "url").value_or("");
  std::optional<std::string> body = string_argument(arguments, "body");
  auto transfer = transfer_arguments(arguments);
  if (!transfer) return std::unexpected(transfer.error());
  std::optional<std::string_view> body_view;
  if (body) body_view = *body;
  auto result = runtime::block_on(
      executor::execute_request(client, method, url, headers_argument(arguments), body_view, *transfer));
  if (!result)
    return std::unexpected(ErrorAnswer{internal_error, "HTTP request error: " + result.error().message});
  return velmora::report::render(*result, velmora::json::Layout::indented);
}

Outcome load_test(const http::Client& client, const json& arguments, ProgressNotices notices) {
  load::LoadOptions options;
  options.url = string_argument(arguments, "url").value_or("");
  options.method = string_argument(arguments, "method").value_or("GET");
  options.concurrency = count_argument(arguments, "concurrency", 20);
  options.body = string_argument(arguments, "body");
  options.headers = headers_argument(arguments);
  auto transfer = transfer_arguments(arguments);
  if (!transfer) return std::unexpected(transfer.error());
  options.transfer = *transfer;
  auto pacing = velmora::report::read_load_pacing(member(arguments, "duration_s"), member(arguments, "rate"));
  if (!pacing) return std::unexpected(ErrorAnswer{invalid_params, pacing.error()});
  options.duration = pacing->duration;
  options.rate = pacing->rate;
  // A duration without a count bounds the run by time alone, as on the command line.
  options.total_requests =
      count_argument(arguments, "total_requests", options.duration ? load::no_request_limit : 200);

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
