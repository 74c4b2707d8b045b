#include <velmora/text/unicode_text.h>
#include "collection/collection.h"
#include "json/json_members.h"
#include "json/json_reader.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velmora::collection {

namespace {

using nlohmann::json;
using velmora::json::member;
using velmora::json::string_member;

std::string collection_name(const json& document) {
  if (const json* info = member(document, "info")) {
    if (const std::string* name = string_member(*info, "name")) return *name;
  }
  return "Untitled Collection";
}

std::string request_url(const json& request) {
  if (const json* url = member(request, "url")) {
    if (const std::string* raw = string_member(*url, "raw")) return *raw;
    if (url->is_string()) return url->get<std::string>();
  }
  return "http://localhost";
}

ImportedEndpoint endpoint_of(const json& item, const json& request) {
  ImportedEndpoint endpoint;
  const std::string* name = string_member(item, "name");
  endpoint.name = name != nullptr ? *name : "Unnamed Request";
  const std::string* method = string_member(request, "method");
  endpoint.method = text::to_upper(method != nullptr ? std::string_view(*method) : std::string_view("GET"));
  endpoint.url = request_url(request);
  // Only the item's own description counts; Postman also keeps one inside the request, which is ignored.
  if (const std::string* description = string_member(item, "description"))
    endpoint.description = *description;
  return endpoint;
}

// Depth-first in document order; the depth is bounded by what the JSON reader accepts.
void walk(const json& items, std::vector<ImportedEndpoint>& endpoints) {
  for (const json& element : items) {
    if (!element.is_object()) continue;
    if (const json* children = member(element, "item"); children != nullptr && children->is_array()) {
      walk(*children, endpoints);
      continue;
    }
    if (const json* request = member(element, "request")) endpoints.push_back(endpoint_of(element, *request));
  }
}

// The only members the flattening reads; everything else (bodies, headers, scripts) is dropped as it is
// read, so a large collection costs little more than its text.
constexpr std::string_view read_members[] = {"info",   "name", "item", "request",
                                             "method", "url",  "raw",  "description"};

}  // namespace

std::expected<ImportedCollection, std::string> parse_postman_collection(std::string_view text) {
  auto document = velmora::json::read_document(text, {read_members, false, false});
  if (!document) return std::unexpected("Invalid JSON format: " + document.error());

  ImportedCollection collection;
  collection.collection_name = collection_name(*document);
  if (const json* items = member(*document, "item"); items != nullptr && items->is_array())
    walk(*items, collection.endpoints);
  collection.total_endpoints = collection.endpoints.size();
  return collection;
}

}  // namespace velmora::collection
