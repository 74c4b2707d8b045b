/*
 * Turns the texts a run is given beside its collection into variables, and writes variables out
 * again in the environment format. Iteration data is told apart by its first character after a
 * byte order mark and white space: a bracket or brace sends it to the JSON path, anything else to
 * the CSV splitter, whose first record then names the columns. Failures come back as error text,
 * and no state is kept between calls.
 */
#include "collection/run_sources.h"
#include <velmora/text/unicode_text.h>
#include "json/json_members.h"
#include "json/json_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora::collection {

namespace {

using nlohmann::json;
using velmora::json::member;
using velmora::json::scalar_text;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// RFC 4180 records as Newman reads them: fields split at commas; a field that starts with a quote may hold
// commas, quotes ("") and line breaks, and must end with one; a quote elsewhere is an ordinary character.
std::expected<std::vector<std::vector<std::string>>, std::string> csv_records(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  // field_started tells an empty field from no field at all: "1," gives two fields, while a blank
  // line gives no record. at_field_start is true only where a quote would open a quoted field.
  bool quoted = false, field_started = false, at_field_start = true;
  std::size_t line = 1, quote_line = 0;
  auto end_record = [&] {
    if (field_started || !record.empty()) {
      record.push_back(std::move(field));
      records.push_back(std::move(record));
    }
    record.clear();
    field.clear();
    field_started = false;
    at_field_start = true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A line ends at LF, at CR LF (counted at its LF) and at a CR alone.
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        // Text after the closing quote is appended like any other, so "q"z reads as qz.
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && at_field_start) {
      quoted = true;
      field_started = true;
      at_field_start = false;
      quote_line = line;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      field_started = true;
      at_field_start = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        // The loop never sees this LF, so the line it ends is counted here. Inside a quoted field
        // both characters are kept and the count at the top of the loop sees the LF.
        ++i;
        ++line;
      }
      end_record();
    } else {
      field += c;
      field_started = true;
      at_field_start = false;
    }
  }
  if (quoted)
    return std::unexpected("the quoted field opened on line " + std::to_string(quote_line) +
                           " is never closed");
  // Takes in a last line without a line end; after one that had it, this adds nothing.
  end_record();
  return records;
}

std::expected<std::vector<VariableMap>, std::string> json_rows(std::string_view text) {
  auto document = velmora::json::read_document(text);
  if (!document) return std::unexpected("Invalid JSON format: " + document.error());
  if (!document->is_array())
    return std::unexpected(std::string("iteration data must be an array of objects"));
  std::vector<VariableMap> rows;
  for (const json& row : *document) {
    if (!row.is_object()) return std::unexpected(std::string("iteration data must be an array of objects"));
    VariableMap variables;
    // Variables are strings, so the number 1 is stored as "1" and true as "true".
    for (const auto& [key, value] : row.items()) variables[key] = scalar_text(&value);
    rows.push_back(std::move(variables));
  }
  return rows;
}

}  // namespace

std::string render_variable_export(const VariableList& variables, std::string_view name,
                                   std::string_view scope) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  // keys[i] is the key of values[i]; the two must grow together, since a position found in one
  // indexes the other. With a=1, b=2, a=3 the third entry overwrites slot 0 and the output holds
  // a=3, b=2.
  std::vector<std::string> keys;
  for (const KeyValue& variable : variables) {
    auto known = std::ranges::find(keys, variable.key);
    if (known != keys.end()) {
      values[static_cast<std::size_t>(known - keys.begin())]["value"] = variable.value;
      continue;
    }
    keys.push_back(variable.key);
    values.push_back({{"key", variable.key}, {"value", variable.value}, {"enabled", true}});
  }
  nlohmann::ordered_json document{{"name", name}, {"values", values}, {"_postman_variable_scope", scope}};
  // With the replace handler, bytes that are not valid UTF-8 are written as U+FFFD; the default
  // handler would throw.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::expected<VariableList, std::string> read_environment(std::string_view text) {
  auto document = velmora::json::read_document(text);
  if (!document) return std::unexpected("Invalid JSON format: " + document.error());
  const json* values = member(*document, "values");
  if (values == nullptr || !values->is_array())
    return std::unexpected(std::string("an environment is an object with a \"values\" array"));
  VariableList variables;
  for (const json& entry : *values) {
    const json* enabled = member(entry, "enabled");
    // Just a boolean false drops the entry; a string or null here leaves it enabled.
    if (enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>()) continue;
    const json* key = member(entry, "key");
    if (key == nullptr) continue;
    variables.push_back({scalar_text(key), scalar_text(member(entry, "value"))});
  }
  return variables;
}

std::expected<std::vector<VariableMap>, std::string> read_iteration_data(std::string_view text) {
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  std::string_view start = text::trim(text);
  // A lone object goes this way too, so it fails with the message about arrays instead of being
  // split as a CSV header.
  if (start.starts_with('[') || start.starts_with('{')) return json_rows(text);
  auto records = csv_records(text);
  if (!records) return std::unexpected(records.error());
  if (records->empty()) return std::unexpected(std::string("iteration data has no header row"));
  std::vector<std::string> columns;
  for (const std::string& name : records->front()) columns.emplace_back(text::trim(name));
  std::vector<VariableMap> rows;
  for (std::size_t r = 1; r < records->size(); ++r) {
    const std::vector<std::string>& record = (*records)[r];
    VariableMap variables;
    // A short row leaves its missing columns undefined, not empty, and fields past the header are
    // dropped: under the header a,b the row "1" sets a alone and "1,2,3" sets a and b. When two
    // columns share a name, the later one wins.
    for (std::size_t c = 0; c < columns.size() && c < record.size(); ++c) variables[columns[c]] = record[c];
    rows.push_back(std::move(variables));
  }
  return rows;
}

std::expected<KeyValue, std::string> read_variable_assignment(std::string_view text) {
  // The first equals sign splits, so "k=a=b" gives the key k and the value "a=b"; nothing is
  // trimmed.
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0)
    return std::unexpected("expected KEY=VALUE, got '" + std::string(text) + "'");
  return KeyValue{std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
}

}  // namespace velmora::collection
