/*
 * Carries a tools/call from its parameters to its answer. call_tool refuses unknown names, checks
 * a current client's arguments against the tool's schema and hands them to the tool's function,
 * which yields an Outcome; the functions that send requests block on the runtime until the
 * operation ends. A Success pairs the structured record with its text, a Failure holds code,
 * message and cause, and call_tool alone shapes either into an answer, since that depends on the
 * era. The interrupt flag in the context is shared with the transfers, the engine and the progress
 * callbacks, so a lost output stops the run.
 */
#include "mcp/tool_calls.h"

#include <velmora/text/unicode_text.h>
#include "collection/collection.h"
#include "collection/run_arguments.h"
#include "executor/executor.h"
#include "json/json_members.h"
#include "load/load.h"
#include "load/load_request.h"
#include "load/threshold.h"
#include "mcp/argument_check.h"
#include "mcp/progress_notices.h"
#include "mcp/tool_descriptors.h"
#include "report/records_json.h"
#include "report/request_arguments.h"
#include "runtime/runtime.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::mcp {

using nlohmann::json;
using nlohmann::ordered_json;
using velmora::json::member;

namespace {

// Why a tool did not do its work: the code and message of the first version's error answer, and the
// underlying cause (libcurl's words) that a current client reads too.
struct Failure {
  // Also picks the wording for a current client: with invalid_params, call_tool puts "Invalid
  // arguments for" and the tool's name before the message.
  int code = internal_error;
  std::string message;
  std::string cause;
};

struct Success {
  ordered_json record;  // the structured result
  std::string text;     // what the model reads; the indented record unless a tool says otherwise
};

using Outcome = std::expected<Success, Failure>;

Success rendered(ordered_json record) {
  // Written before the record is moved into the result; afterwards there would be nothing left to
  // render.
  std::string text = velmora::json::write(record, velmora::json::Layout::indented);
  return Success{std::move(record), std::move(text)};
}

std::optional<std::string> string_argument(const json& arguments, const char* key) {
  const json* value = member(arguments, key);
  // A value of another type counts as absent. First-version calls reach this without a schema
  // check, so such a value is passed over silently.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A whole number argument (the schema check lets only those through); the fallback when absent.
std::uint64_t count_argument(const json& arguments, const char* key, std::uint64_t fallback) {
  const json* value = member(arguments, key);
  if (value == nullptr || !value->is_number() || value->get<double>() < 0) return fallback;
  // An unsigned value is taken directly, because a double holds whole numbers exactly only up to
  // 2^53. A number written as 2.0 goes through the double and becomes 2.
  return value->is_number_unsigned() ? value->get<std::uint64_t>()
                                     : static_cast<std::uint64_t>(value->get<double>());
}

// The reading of the request and load arguments: as before for the first version, strict for current
// clients. A "cacert" adds a trusted CA file; each call may be interrupted.
const velmora::report::ArgumentRules& rules_for(const Era& era) {
  return era.current() ? velmora::report::mcp_checked_rules : velmora::report::mcp_rules;
}

void add_call_transfer(http::TransferSettings& transfer, const json& arguments, const CallContext& context) {
  if (auto cacert = string_argument(arguments, "cacert")) transfer.extra_ca_file = *cacert;
  transfer.interrupt = context.interrupt;
}

Failure refusal(const velmora::report::ArgumentRefusal& refused) {
  return Failure{invalid_params, refused.reason, ""};
}

constexpr std::uint64_t default_max_length = 5000;

// The body a current client reads: a window of at most max_length characters from start_index, with a
// note on how to read on; a binary body only by its type and size.
Success windowed(const executor::ExecutionResult& result, const json& arguments) {
  ordered_json record = velmora::report::to_json(result);
  std::string note;
  if (result.raw_body) {
    auto type = result.response_headers.find("content-type");
    std::string content_type = type != result.response_headers.end() ? type->second : "";
    // The key stays, though empty, because the output schema requires response_body.
    record["response_body"] = "";
    record["binary_body"] = ordered_json{{"content_type", content_type}, {"bytes", result.body_bytes}};
    note = "The body is binary (" + (content_type.empty() ? std::string("no content-type") : content_type) +
           ", " + std::to_string(result.body_bytes) + " bytes) and is not shown.";
  } else {
    std::uint64_t max_length = count_argument(arguments, "max_length", default_max_length);
    std::uint64_t start = count_argument(arguments, "start_index", 0);
    std::size_t total = text::scalar_count(result.response_body);
    // A body that fits and is read from its start stays as to_json wrote it, with no body_window
    // and no note.
    if (start > 0 || total > max_length) {
      std::string_view shown = text::scalar_slice(result.response_body, start, max_length);
      std::size_t count = text::scalar_count(shown);
      std::uint64_t first = std::min<std::uint64_t>(start, total);
      record["response_body"] = std::string(shown);
      ordered_json window{{"start_index", first}, {"shown_characters", count}, {"total_characters", total}};
      // With 12000 characters and the default length, start_index 5000 shows 5000 and names 10000
      // as the next start. From 10000 the remaining 2000 are shown, 10000 + 2000 is no longer
      // below the total, and next_start_index is left out: that tells the client it has reached
      // the end.
      if (first + count < total) {
        window["next_start_index"] = first + count;
        note = "The body has " + std::to_string(total) + " characters; characters " + std::to_string(first) +
               " to " + std::to_string(first + count) +
               " are shown. To read on, call again with start_index " + std::to_string(first + count) + ".";
      } else {
        note = "The body has " + std::to_string(total) + " characters; those from " + std::to_string(first) +
               " on are shown.";
      }
      record["body_window"] = std::move(window);
    }
  }
  Success success = rendered(std::move(record));
  // The note joins the text alone; the structured record says the same through body_window or
  // binary_body.
  if (!note.empty()) success.text += "\n\n" + note;
  return success;
}

Outcome http_request(const http::Client& client, const json& arguments, const CallContext& context) {
  auto request = velmora::report::read_request_arguments(arguments, rules_for(context.era));
  if (!request) return std::unexpected(refusal(request.error()));
  add_call_transfer(request->transfer, arguments, context);
  // A view into request->body, so request must stay alive and unchanged until block_on returns.
  std::optional<std::string_view> body_view;
  if (request->body) body_view = *request->body;
  auto result = runtime::block_on(executor::execute_request(client, request->method, request->url,
                                                            request->headers, body_view, request->transfer));
  if (!result)
    return std::unexpected(
        Failure{internal_error, "HTTP request error: " + result.error().message, result.error().cause});
  if (!context.era.current()) return rendered(velmora::report::to_json(*result));
  return windowed(*result, arguments);
}

Outcome load_test(const http::Client& client, const json& arguments, const CallContext& context,
                  ProgressNotices notices) {
  auto request = velmora::report::read_load_arguments(arguments, rules_for(context.era));
  if (!request) return std::unexpected(refusal(request.error()));
  // Taken out before load_options consumes the request; the thresholds are needed again when the
  // finished report is rendered.
  std::vector<load::Threshold> thresholds = std::move(request->thresholds);
  load::LoadOptions options = load::load_options(std::move(*request));
  add_call_transfer(options.transfer, arguments, context);

  load::LoadWatch watch;
  std::atomic<bool>* interrupt = context.interrupt;
  if (notices.wanted()) {
    // notices is this function's own parameter and outlives block_on, so the callback may hold it
    // by reference. When a notice can't go out, the callback raises the same flag the caller uses
    // to cancel.
    watch.on_progress = [&notices, interrupt](const load::LoadProgress& progress) {
      if (!notices(progress) && interrupt != nullptr) interrupt->store(true);
    };
  }
  // Set even when no progress is wanted, so a call without a token can still be cancelled.
  watch.interrupt = interrupt;
  auto report = runtime::block_on(load::run_load_test(client, std::move(options), std::move(watch)));
  if (!report) return std::unexpected(Failure{internal_error, "Load test error: " + report.error(), ""});
  Success success = rendered(velmora::report::to_json(*report, thresholds));
  // The histogram is long and of little use to a model; current clients get it structured, in the text
  // only when asked.
  const json* histogram = member(arguments, "include_histogram");
  if (context.era.current() && !(histogram != nullptr && histogram->is_boolean() && histogram->get<bool>())) {
    // Trimmed on a copy, so the record keeps its histogram for structuredContent. A 2025-03-26
    // client gets no structuredContent and sees the histogram only by asking for it.
    ordered_json brief = success.record;
    brief.erase("latency_histogram");
    success.text = velmora::json::write(brief, velmora::json::Layout::indented);
  }
  return success;
}

// The collection as text: current clients may give the object itself.
std::string collection_text(const json& arguments, const Era& era) {
  const json* given = member(arguments, "collection_json");
  // An object is written back to JSON text, so the same parser serves both forms.
  if (era.current() && given != nullptr && given->is_object())
    return velmora::json::write(*given, velmora::json::Layout::compact);
  return string_argument(arguments, "collection_json").value_or("");
}

Outcome import_postman(const json& arguments, const Era& era) {
  // A collection that can't be parsed is reported as internal_error, not invalid_params, so its
  // message goes out without the "Invalid arguments" opening.
  auto imported = collection::parse_postman_collection(collection_text(arguments, era));
  if (!imported)
    return std::unexpected(Failure{internal_error, "Postman import error: " + imported.error(), ""});
  return rendered(velmora::report::to_json(*imported));
}

// Runs the whole collection before answering; the report's requests keep their figures, not their bodies.
Outcome run_collection(const http::Client& client, const json& arguments, const CallContext& context,
                       ProgressNotices notices) {
  auto given = collection::read_run_arguments(arguments);
  if (!given) return std::unexpected(Failure{internal_error, "Collection run error: " + given.error(), ""});
  auto runnable = collection::read_runnable_collection(given->collection_text);
  if (!runnable)
    return std::unexpected(Failure{internal_error, "Collection run error: " + runnable.error(), ""});
  given->settings.transfer.interrupt = context.interrupt;
  collection::RunObserver observer;
  // Shared by both callbacks by reference and without a lock: on_start has to run before the first
  // on_request, and requests must be reported one at a time. 4 requests over 3 iterations make a
  // total of 12, and the twelfth notice, where done equals total, goes out whatever the interval.
  std::uint64_t total = 0, done = 0;
  if (notices.wanted()) {
    observer.on_start = [&total](std::size_t per_iteration, std::uint64_t iterations) {
      total = per_iteration * iterations;
    };
    observer.on_request = [&](const collection::RequestOutcome&) {
      ++done;
      if (!notices.count(done, total) && context.interrupt != nullptr) context.interrupt->store(true);
    };
  }
  auto report = runtime::block_on(collection::run_collection(client, *runnable, given->settings, observer));
  if (!report) return std::unexpected(Failure{internal_error, "Collection run error: " + report.error(), ""});
  return rendered(velmora::report::to_json(*report));
}

json text_content(std::string text) {
  return json::array({json{{"type", "text"}, {"text", std::move(text)}}});
}

std::string tool_name(const json& params) {
  const json* name_value = member(params, "name");
  return name_value != nullptr && name_value->is_string() ? name_value->get<std::string>() : "";
}

}  // namespace

std::optional<ErrorAnswer> unknown_tool(const json& params, const Era& era) {
  std::string name = tool_name(params);
  // Both eras look the name up among the current descriptors, so a new tool must be added there
  // before it can be called. The list in the message below is written by hand and has to follow.
  if (checked_input_schema(name) != nullptr) return std::nullopt;
  if (!era.current()) return ErrorAnswer{method_not_found, "Tool not found: " + name};
  return ErrorAnswer{invalid_params, "Unknown tool: " + name +
                                         "; the tools are http_request, load_test, import_postman and "
                                         "run_collection"};
}

std::expected<json, ErrorAnswer> call_tool(const http::Client& client, const json& params,
                                           const CallContext& context) {
  const Era& era = context.era;
  std::string name = tool_name(params);
  // Static, so that arguments has a lasting null value to refer to when the call gives none.
  static const json absent;
  const json* given = member(params, "arguments");
  const json& arguments = given != nullptr ? *given : absent;

  // Has to come before the schema lookup: past this point the name is known and schema is not
  // null.
  if (auto unknown = unknown_tool(params, era)) return std::unexpected(*unknown);
  const json* schema = checked_input_schema(name);
  Outcome outcome;
  // For first-version clients an empty expected stands in for a passed check.
  if (auto checked = era.current() ? check_arguments(arguments, *schema) : std::expected<void, std::string>{};
      !checked) {
    outcome = std::unexpected(Failure{invalid_params, checked.error(), ""});
  } else if (name == "http_request") {
    outcome = http_request(client, arguments, context);
  } else if (name == "load_test") {
    outcome = load_test(client, arguments, context, ProgressNotices(params, context.notify));
  } else if (name == "import_postman") {
    outcome = import_postman(arguments, era);
  } else {
    // The one name left, since unknown_tool has turned away the others. A further tool needs its
    // own branch above, or its calls would run as collections.
    outcome = run_collection(client, arguments, context, ProgressNotices(params, context.notify));
  }

  if (!outcome) {
    if (!era.current()) return std::unexpected(ErrorAnswer{outcome.error().code, outcome.error().message});
    std::string text = outcome.error().code == invalid_params
                           ? "Invalid arguments for " + name + ": " + outcome.error().message
                           : outcome.error().message;
    if (!outcome.error().cause.empty()) text += "\nCause: " + outcome.error().cause;
    return json{{"content", text_content(std::move(text))}, {"isError", true}};
  }
  json result{{"content", text_content(std::move(outcome->text))}};
  // json sorts its keys, unlike the ordered record; the text was rendered earlier and does not
  // depend on this conversion.
  if (era.structured()) result["structuredContent"] = json(outcome->record);
  return result;
}

}  // namespace velmora::mcp
