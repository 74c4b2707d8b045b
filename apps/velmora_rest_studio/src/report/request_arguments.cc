#include "report/request_arguments.h"

#include "executor/duration_text.h"
#include "json/json_members.h"

#include <fmt/format.h>
#include <velmora/http/method.h>

#include <cmath>
#include <ostream>

namespace velmora::report {

namespace {

using nlohmann::json;
using velmora::json::member;
using Refused = std::unexpected<ArgumentRefusal>;

Refused refused(std::string reason, bool told = false) {
  return Refused(ArgumentRefusal{std::move(reason), told});
}

std::string type_fault(const char* name, const json* value) {
  std::string quoted = "\"" + std::string(name) + "\"";
  return value == nullptr ? "missing " + quoted : quoted + " is " + value->type_name();
}

// The member when it is given as `kind`; nullptr when it is left out (absent or null), or, under rules
// that skip them, of another kind.
std::expected<const json*, ArgumentRefusal> given(const json& arguments, const char* name, json::value_t kind,
                                                  const ArgumentRules& rules) {
  const json* value = member(arguments, name);
  if (value == nullptr || value->is_null()) return nullptr;
  if (value->type() == kind) return value;
  if (rules.skip_wrong_types) return nullptr;
  return refused(type_fault(name, value));
}

// As given(), but a member left out is refused when it is `needed` and the rules give no defaults.
std::expected<const json*, ArgumentRefusal> required(const json& arguments, const char* name,
                                                     json::value_t kind, const ArgumentRules& rules,
                                                     bool needed = true) {
  auto value = given(arguments, name, kind, rules);
  if (value && *value == nullptr && needed && !rules.defaults_for_missing)
    return refused(type_fault(name, member(arguments, name)));
  return value;
}

std::expected<void, ArgumentRefusal> read_target(const json& arguments, const ArgumentRules& rules,
                                                 std::string& method, std::string& url) {
  auto given_method = required(arguments, "method", json::value_t::string, rules);
  if (!given_method) return Refused(given_method.error());
  if (*given_method != nullptr) method = (*given_method)->get<std::string>();
  auto given_url = required(arguments, "url", json::value_t::string, rules);
  if (!given_url) return Refused(given_url.error());
  if (*given_url != nullptr) url = (*given_url)->get<std::string>();
  return {};
}

std::expected<void, ArgumentRefusal> read_payload(const json& arguments, const ArgumentRules& rules,
                                                  http::HeaderFields& headers,
                                                  std::optional<std::string>& body) {
  auto fields = given(arguments, "headers", json::value_t::object, rules);
  if (!fields) return Refused(fields.error());
  if (*fields != nullptr) {
    for (const auto& [name, value] : (*fields)->items()) {
      if (value.is_string())
        headers[name] = value.get<std::string>();
      else if (!rules.skip_wrong_types)
        return refused("header \"" + name + "\" is " + value.type_name());
    }
  }
  auto sent = given(arguments, "body", json::value_t::string, rules);
  if (!sent) return Refused(sent.error());
  if (*sent != nullptr) body = (*sent)->get<std::string>();
  return {};
}

// The member unless it is left out; null counts as left out only when the rules say so.
const json* transfer_member(const json& arguments, const char* name, const ArgumentRules& rules) {
  const json* value = member(arguments, name);
  return value != nullptr && (rules.refuse_null_transfer || !value->is_null()) ? value : nullptr;
}

std::expected<void, ArgumentRefusal> read_transfer(const json& arguments, const ArgumentRules& rules,
                                                   http::TransferSettings& settings) {
  if (const json* timeout = transfer_member(arguments, "timeout_s", rules)) {
    if (!timeout->is_number() || timeout->get<double>() <= 0)
      return refused(fmt::format("{} must be a number of seconds above 0", rules.timeout_name));
    // Refused before it becomes milliseconds, so that no value can overflow the conversion.
    if (!(timeout->get<double>() <= http::longest_timeout_s))
      return refused(
          fmt::format("{} must be at most {} seconds", rules.timeout_name, http::longest_timeout_s), true);
    settings.total_timeout = http::timeout_from_seconds(timeout->get<double>());
  }
  if (const json* insecure = transfer_member(arguments, "insecure", rules)) {
    if (!insecure->is_boolean()) return refused("insecure must be true or false");
    settings.verify = !insecure->get<bool>();
  }
  return {};
}

// "duration_s", "rate" and "threads"; null is left out under both rules. Their faults are told.
std::expected<void, ArgumentRefusal> read_pacing(const json& arguments, load::LoadRequest& request) {
  if (const json* duration = member(arguments, "duration_s"); duration != nullptr && !duration->is_null()) {
    constexpr double longest_s = std::chrono::duration<double>(executor::longest_duration).count();
    double seconds = duration->is_number() ? duration->get<double>() : 0.0;
    auto millis = std::llround(seconds * 1000.0);
    // Beyond the double range a number reads as infinite; a fraction of a millisecond rounds to none.
    if (!(seconds > 0.0 && seconds <= longest_s) || millis <= 0)
      return refused("duration_s must be a number of seconds above 0 (at most 100 days)", true);
    request.duration = std::chrono::milliseconds(millis);
  }
  if (const json* rate = member(arguments, "rate"); rate != nullptr && !rate->is_null()) {
    double per_second = rate->is_number() ? rate->get<double>() : 0.0;
    if (!(per_second > 0.0 && std::isfinite(per_second)))
      return refused("rate must be a number of requests per second above 0", true);
    request.rate = per_second;
  }
  if (const json* threads = member(arguments, "threads"); threads != nullptr && !threads->is_null()) {
    if (!threads->is_number_unsigned() || threads->get<std::uint64_t>() == 0)
      return refused("threads must be a whole number of I/O threads above 0", true);
    request.threads = threads->get<std::uint64_t>();
  }
  return {};
}

// "thresholds": texts load::parse_threshold takes; null is left out under both rules. Their faults are told.
std::expected<void, ArgumentRefusal> read_thresholds(const json& arguments, load::LoadRequest& request) {
  const json* given = member(arguments, "thresholds");
  if (given == nullptr || given->is_null()) return {};
  if (!given->is_array()) return refused("thresholds must be a list of texts such as \"p95<200ms\"", true);
  for (const json& expression : *given) {
    if (!expression.is_string())
      return refused("thresholds must be a list of texts such as \"p95<200ms\"", true);
    auto threshold = load::parse_threshold(expression.get<std::string>());
    if (!threshold)
      return refused("invalid threshold '" + expression.get<std::string>() + "': " + threshold.error(), true);
    request.thresholds.push_back(std::move(*threshold));
  }
  return {};
}

// Any token is sent as typed; anything else would not make a request line.
std::expected<void, ArgumentRefusal> check_method(const std::string& method) {
  if (auto sent = http::request_method(method); !sent)
    return refused("invalid method '" + method + "': " + sent.error(), true);
  return {};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ArgumentRefusal& refusal) {
  return out << refusal.reason;
}

std::expected<RequestArguments, ArgumentRefusal> read_request_arguments(const json& arguments,
                                                                        const ArgumentRules& rules) {
  RequestArguments request;
  if (auto read = read_target(arguments, rules, request.method, request.url); !read)
    return Refused(read.error());
  if (rules.method_checked_first) {
    if (auto checked = check_method(request.method); !checked) return Refused(checked.error());
  }
  if (auto read = read_payload(arguments, rules, request.headers, request.body); !read)
    return Refused(read.error());
  if (auto read = read_transfer(arguments, rules, request.transfer); !read) return Refused(read.error());
  if (!rules.method_checked_first) {
    if (auto checked = check_method(request.method); !checked) return Refused(checked.error());
  }
  return request;
}

std::expected<load::LoadRequest, ArgumentRefusal> read_load_arguments(const json& arguments,
                                                                      const ArgumentRules& rules) {
  load::LoadRequest request;
  if (rules.transfer_first) {
    if (auto read = read_transfer(arguments, rules, request.transfer); !read) return Refused(read.error());
  }
  if (auto read = read_target(arguments, rules, request.method, request.url); !read)
    return Refused(read.error());
  auto users = required(arguments, rules.users_member, json::value_t::number_unsigned, rules);
  if (!users) return Refused(users.error());
  if (*users != nullptr) request.concurrency = (*users)->get<std::uint64_t>();
  if (auto read = read_pacing(arguments, request); !read) return Refused(read.error());
  if (auto read = read_thresholds(arguments, request); !read) return Refused(read.error());
  auto no_retry = given(arguments, "no_retry", json::value_t::boolean, rules);
  if (!no_retry) return Refused(no_retry.error());
  request.no_retry = *no_retry != nullptr && (*no_retry)->get<bool>();
  // With a duration the count may be left out: the duration alone then bounds the run.
  auto total = required(arguments, "total_requests", json::value_t::number_unsigned, rules,
                        !request.duration.has_value());
  if (!total) return Refused(total.error());
  if (*total != nullptr) request.total_requests = (*total)->get<std::uint64_t>();
  if (auto read = read_payload(arguments, rules, request.headers, request.body); !read)
    return Refused(read.error());
  if (!rules.transfer_first) {
    if (auto read = read_transfer(arguments, rules, request.transfer); !read) return Refused(read.error());
  }
  return request;
}

}  // namespace velmora::report
