#include "ui/api_requests.h"

#include "json/json_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <span>

namespace velmora::ui {

namespace {

using nlohmann::json;
using Members = std::array<std::string_view, 4>;
// The four values of a body in member order; nullptr where a member is absent.
using Fields = std::array<const json*, 4>;

constexpr Members execute_members{"method", "url", "headers", "body"};
constexpr Members load_members{"method", "url", "virtual_users", "total_requests"};

struct TooDeep {};
struct Duplicate {
  std::string name;
};

// One whole document with only JSON white space around it. A member of `members` given twice in the
// top-level object is refused (the plain reader would let the later one win); other top-level members
// are dropped as they are read.
std::expected<json, std::string> parse_body(std::string_view body, const Members& members) {
  // nlohmann skips a byte order mark, which is not JSON white space.
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte order mark before the document");
  std::array<bool, 4> seen{};
  auto filter = [&](int depth, json::parse_event_t event, json& parsed) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= velmora::json::max_depth)
      throw TooDeep{};
    if (event == json::parse_event_t::key && depth == 1) {
      const auto& name = parsed.get_ref<const std::string&>();
      auto found = std::ranges::find(members, name);
      if (found == members.end()) return false;
      auto index = static_cast<std::size_t>(found - members.begin());
      if (seen[index]) throw Duplicate{name};
      seen[index] = true;
    }
    return true;
  };
  try {
    return json::parse(body.begin(), body.end(), filter);
  } catch (const TooDeep&) {
    return std::unexpected("nesting deeper than " + std::to_string(velmora::json::max_depth) + " levels");
  } catch (const Duplicate& duplicate) {
    return std::unexpected("member \"" + duplicate.name + "\" given twice");
  } catch (const json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<Fields, std::string> fields_of(const json& document, const Members& members) {
  Fields fields{};
  if (document.is_object()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto found = document.find(std::string(members[i]));
      if (found != document.end()) fields[i] = &*found;
    }
    return fields;
  }
  if (document.is_array() && document.size() == members.size()) {
    for (std::size_t i = 0; i < members.size(); ++i) fields[i] = &document[i];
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

}  // namespace

std::expected<ExecuteApiRequest, std::string> read_execute_request(std::string_view body) {
  auto document = parse_body(body, execute_members);
  if (!document) return std::unexpected(document.error());
  auto fields = fields_of(*document, execute_members);
  if (!fields) return std::unexpected(fields.error());
  auto [method_value, url_value, headers_value, body_value] = *fields;

  ExecuteApiRequest request;
  auto method = required_string("method", method_value);
  if (!method) return std::unexpected(method.error());
  request.method = std::move(*method);
  auto url = required_string("url", url_value);
  if (!url) return std::unexpected(url.error());
  request.url = std::move(*url);

  if (headers_value != nullptr && !headers_value->is_null()) {
    if (!headers_value->is_object()) return std::unexpected(type_fault("headers", headers_value));
    for (const auto& [name, value] : headers_value->items()) {
      if (!value.is_string()) return std::unexpected("header \"" + name + "\" is " + value.type_name());
      request.headers[name] = value.get<std::string>();
    }
  }
  if (body_value != nullptr && !body_value->is_null()) {
    if (!body_value->is_string()) return std::unexpected(type_fault("body", body_value));
    request.body = body_value->get<std::string>();
  }
  return request;
}

std::expected<LoadApiRequest, std::string> read_load_request(std::string_view body) {
  auto document = parse_body(body, load_members);
  if (!document) return std::unexpected(document.error());
  auto fields = fields_of(*document, load_members);
  if (!fields) return std::unexpected(fields.error());
  auto [method_value, url_value, users_value, total_value] = *fields;

  auto method = required_string("method", method_value);
  if (!method) return std::unexpected(method.error());
  auto url = required_string("url", url_value);
  if (!url) return std::unexpected(url.error());
  auto users = required_count("virtual_users", users_value);
  if (!users) return std::unexpected(users.error());
  auto total = required_count("total_requests", total_value);
  if (!total) return std::unexpected(total.error());
  return LoadApiRequest{std::move(*method), std::move(*url), *users, *total};
}

std::expected<collection::RunArguments, std::string> read_run_request(std::string_view body) {
  auto document = velmora::json::read_document(body);
  if (!document) return std::unexpected("Invalid JSON format: " + document.error());
  return collection::read_run_arguments(*document);
}

}  // namespace velmora::ui
