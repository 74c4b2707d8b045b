#include "ui/api_requests.h"

#include "json/json_reader.h"
#include "load/records.h"
#include "report/load_pacing.h"

#include <fmt/format.h>
#include <velmora/http/client.h>
#include <nlohmann/json.hpp>

#include <array>

namespace velmora::ui {

namespace {

using nlohmann::json;
using Members = std::span<const std::string_view>;
// The values of a body in member order; nullptr where a member is absent.
using Fields = std::vector<const json*>;

// The array form holds the first four; the later members are optional and only named.
constexpr std::size_t array_members = 4;
constexpr std::array<std::string_view, 6> execute_members{"method", "url",       "headers",
                                                          "body",   "timeout_s", "insecure"};
constexpr std::array<std::string_view, 11> load_members{
    "method",    "url",      "virtual_users", "total_requests", "headers", "body",
    "timeout_s", "insecure", "duration_s",    "rate",           "progress"};

std::expected<Fields, std::string> fields_of(const json& document, const Members& members) {
  Fields fields(members.size());
  if (document.is_object()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto found = document.find(std::string(members[i]));
      if (found != document.end()) fields[i] = &*found;
    }
    return fields;
  }
  if (document.is_array() && document.size() == array_members) {
    for (std::size_t i = 0; i < array_members; ++i) fields[i] = &document[i];
    return fields;
  }
  return std::unexpected(document.is_array() ? "an array of " + std::to_string(document.size()) + " values"
                                             : std::string("neither an object nor an array"));
}

std::string type_fault(std::string_view member, const json* value) {
  return value == nullptr ? "missing \"" + std::string(member) + "\""
                          : "\"" + std::string(member) + "\" is " + value->type_name();
}

std::expected<std::string, std::string> required_string(std::string_view member, const json* value) {
  if (value == nullptr || !value->is_string()) return std::unexpected(type_fault(member, value));
  return value->get<std::string>();
}

// Only a plain non-negative integer: no sign, fraction or exponent, within 64 bits.
std::expected<std::uint64_t, std::string> required_count(std::string_view member, const json* value) {
  if (value == nullptr || !value->is_number_unsigned()) return std::unexpected(type_fault(member, value));
  return value->get<std::uint64_t>();
}

std::expected<http::HeaderFields, std::string> optional_headers(const json* value) {
  http::HeaderFields headers;
  if (value == nullptr || value->is_null()) return headers;
  if (!value->is_object()) return std::unexpected(type_fault("headers", value));
  for (const auto& [name, field] : value->items()) {
    if (!field.is_string()) return std::unexpected("header \"" + name + "\" is " + field.type_name());
    headers[name] = field.get<std::string>();
  }
  return headers;
}

std::expected<std::optional<std::string>, std::string> optional_body(const json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(type_fault("body", value));
  return value->get<std::string>();
}

// "timeout_s" (a positive number of seconds, at most the longest timeout) and "insecure" (a boolean),
// both optional.
std::expected<http::TransferSettings, ApiRefusal> optional_transfer(const json* timeout,
                                                                    const json* insecure) {
  http::TransferSettings settings;
  if (timeout != nullptr && !timeout->is_null()) {
    if (!timeout->is_number() || timeout->get<double>() <= 0)
      return std::unexpected(ApiRefusal{"\"timeout_s\" must be a number of seconds above 0"});
    if (!(timeout->get<double>() <= http::longest_timeout_s))
      return std::unexpected(
          ApiRefusal{fmt::format("\"timeout_s\" must be at most {} seconds", http::longest_timeout_s), true});
    settings.total_timeout = http::timeout_from_seconds(timeout->get<double>());
  }
  if (insecure != nullptr && !insecure->is_null()) {
    if (!insecure->is_boolean()) return std::unexpected(ApiRefusal{type_fault("insecure", insecure)});
    settings.verify = !insecure->get<bool>();
  }
  return settings;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ApiRefusal& refusal) {
  return out << refusal.reason;
}

std::expected<ExecuteApiRequest, ApiRefusal> read_execute_request(std::string_view body) {
  auto refused = [](std::string reason) { return std::unexpected(ApiRefusal{std::move(reason)}); };
  auto document = velmora::json::read_document(body, {execute_members, true, true});
  if (!document) return refused(document.error());
  auto fields = fields_of(*document, execute_members);
  if (!fields) return refused(fields.error());
  const json* method_value = (*fields)[0];
  const json* url_value = (*fields)[1];

  ExecuteApiRequest request;
  auto method = required_string("method", method_value);
  if (!method) return refused(method.error());
  request.method = std::move(*method);
  auto url = required_string("url", url_value);
  if (!url) return refused(url.error());
  request.url = std::move(*url);

  auto headers = optional_headers((*fields)[2]);
  if (!headers) return refused(headers.error());
  request.headers = std::move(*headers);
  auto sent = optional_body((*fields)[3]);
  if (!sent) return refused(sent.error());
  request.body = std::move(*sent);
  auto transfer = optional_transfer((*fields)[4], (*fields)[5]);
  if (!transfer) return std::unexpected(transfer.error());
  request.transfer = *transfer;
  return request;
}

std::expected<LoadApiRequest, ApiRefusal> read_load_request(std::string_view body) {
  auto refused = [](std::string reason) { return std::unexpected(ApiRefusal{std::move(reason)}); };
  auto document = velmora::json::read_document(body, {load_members, true, true});
  if (!document) return refused(document.error());
  auto fields = fields_of(*document, load_members);
  if (!fields) return refused(fields.error());
  const Fields& f = *fields;

  auto method = required_string("method", f[0]);
  if (!method) return refused(method.error());
  auto url = required_string("url", f[1]);
  if (!url) return refused(url.error());
  auto users = required_count("virtual_users", f[2]);
  if (!users) return refused(users.error());
  auto pacing = velmora::report::read_load_pacing(f[8], f[9]);
  if (!pacing) return std::unexpected(ApiRefusal{pacing.error(), true});
  // A duration without a count bounds the run by time alone, as on the command line.
  bool time_alone = pacing->duration && (f[3] == nullptr || f[3]->is_null());
  auto total = time_alone ? std::expected<std::uint64_t, std::string>(load::no_request_limit)
                          : required_count("total_requests", f[3]);
  if (!total) return refused(total.error());
  auto headers = optional_headers(f[4]);
  if (!headers) return refused(headers.error());
  auto sent = optional_body(f[5]);
  if (!sent) return refused(sent.error());
  auto transfer = optional_transfer(f[6], f[7]);
  if (!transfer) return std::unexpected(transfer.error());
  const json* progress = f[10];
  if (progress != nullptr && !progress->is_null() && !progress->is_boolean())
    return std::unexpected(ApiRefusal{"progress must be true or false", true});
  LoadApiRequest request{std::move(*method),  std::move(*url),  *users,    *total,
                         std::move(*headers), std::move(*sent), *transfer, pacing->duration,
                         pacing->rate};
  request.progress = progress != nullptr && progress->is_boolean() && progress->get<bool>();
  return request;
}

std::expected<collection::RunArguments, std::string> read_run_request(std::string_view body) {
  auto document = velmora::json::read_document(body);
  if (!document) return std::unexpected("Invalid JSON format: " + document.error());
  return collection::read_run_arguments(*document);
}

}  // namespace velmora::ui
