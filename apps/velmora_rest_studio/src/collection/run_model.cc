// Reads the runnable model out of a collection document. Every member is optional and of any kind in
// files met in practice, so a missing or odd member falls back to what the desktop app would assume.
#include "collection/run_model.h"
#include <velmora/text/unicode_text.h>
#include "json/json_members.h"
#include "json/json_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace velmora::collection {

namespace {

using nlohmann::json;
using velmora::json::member;
using velmora::json::scalar_text;
using velmora::json::string_member;

// A missing member reaches scalar_text as a null pointer, so callers need no check of their own.
std::string text_of(const json& object, const char* key) {
  return scalar_text(member(object, key));
}

// The document is dropped once read, so the texts of a body, the bulk of most collections, are moved out
// of it rather than copied: a collection is then held about once while it is read.
std::string take_text(json& object, const char* key) {
  // After the move the member is still there but its text is unspecified, so a key can be taken
  // only once, and after anything else that reads it. A value that is not a string goes through
  // scalar_text and stays intact.
  json* value = member(object, key);
  if (value != nullptr && value->is_string()) return std::move(value->get_ref<std::string&>());
  return scalar_text(value);
}

// Only the boolean true disables an entry; a "true" written as text or the number 1 leaves it
// enabled.
bool is_disabled(const json& entry) {
  const json* disabled = member(entry, "disabled");
  return disabled != nullptr && disabled->is_boolean() && disabled->get<bool>();
}

// Entries of a {key, value, disabled} list, enabled ones only.
std::vector<KeyValue> key_values(const json* list) {
  std::vector<KeyValue> out;
  if (list == nullptr || !list->is_array()) return out;
  // Order and duplicate keys are kept, and an entry without a key or value is still added. Entries
  // that are not objects are skipped.
  for (const json& entry : *list) {
    if (!entry.is_object() || is_disabled(entry)) continue;
    out.push_back({text_of(entry, "key"), text_of(entry, "value")});
  }
  return out;
}

// Header lists may also be one text of "Name: value" lines.
std::vector<KeyValue> headers_of(const json* headers) {
  // Null and lists both go to key_values, which returns an empty list for null.
  if (headers == nullptr || !headers->is_string()) return key_values(headers);
  std::vector<KeyValue> out;
  std::string_view rest = headers->get_ref<const std::string&>();
  while (!rest.empty()) {
    // On the last line `end` is npos: substr then takes all that is left, and `rest` is emptied to
    // end the loop.
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // The first colon splits the line, so "Host: local:8080" gives "Host" and "local:8080". Lines
    // without a colon, blank ones among them, are dropped.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.push_back(
        {std::string(text::trim(line.substr(0, colon))), std::string(text::trim(line.substr(colon + 1)))});
  }
  return out;
}

// A URL given as text fills only `raw`; it is not split into parts here. The object form fills the
// parts next to `raw`, without checking that they agree with it.
RunUrl url_of(const json* url) {
  RunUrl out;
  if (url == nullptr) return out;
  if (url->is_string()) {
    out.raw = url->get<std::string>();
    return out;
  }
  if (const std::string* raw = string_member(*url, "raw")) out.raw = *raw;
  out.protocol = text_of(*url, "protocol");
  if (const json* host = member(*url, "host"); host != nullptr && host->is_array()) {
    // The labels are joined with dots: ["api", "test"] becomes "api.test".
    for (const json& label : *host) {
      if (!out.host.empty()) out.host += ".";
      out.host += scalar_text(&label);
    }
  } else {
    out.host = scalar_text(host);
  }
  out.port = text_of(*url, "port");
  if (const json* path = member(*url, "path"); path != nullptr && path->is_array()) {
    for (const json& segment : *path)
      out.path.push_back(segment.is_object() ? text_of(segment, "value") : scalar_text(&segment));
  } else if (path != nullptr && path->is_string()) {
    // One leading slash is dropped and the rest split at each slash, empty segments included:
    // "/a/b/" gives "a", "b" and "". The last empty segment is what keeps a trailing slash from
    // being lost.
    std::string_view rest = path->get_ref<const std::string&>();
    if (rest.starts_with('/')) rest.remove_prefix(1);
    while (true) {
      std::size_t slash = rest.find('/');
      out.path.emplace_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  if (const json* query = member(*url, "query"); query != nullptr && query->is_array()) {
    for (const json& entry : *query) {
      if (!entry.is_object() || is_disabled(entry)) continue;
      const json* value = member(entry, "value");
      // A missing or null value stays nullopt while an empty text is stored as one, so a parameter
      // without a value can be told from one with an empty value.
      QueryParam param{text_of(entry, "key"), std::nullopt};
      if (value != nullptr && !value->is_null()) param.value = scalar_text(value);
      out.query.push_back(std::move(param));
    }
  }
  out.hash = text_of(*url, "hash");
  out.path_variables = key_values(member(*url, "variable"));
  return out;
}

RunBody body_of(json* body) {
  RunBody out;
  // A null body also leaves `mode` null, so the test below returns before it dereferences `body`.
  // An unknown mode matches no branch and returns the body as it was default-built.
  const std::string* mode = body != nullptr ? string_member(*body, "mode") : nullptr;
  // A body the collection switched off is not sent.
  if (mode == nullptr || is_disabled(*body)) return out;
  if (*mode == "raw") {
    out.mode = BodyMode::raw;
    out.raw = take_text(*body, "raw");
    if (const json* options = member(*body, "options"))
      if (const json* raw = member(*options, "raw")) out.language = text_of(*raw, "language");
  } else if (*mode == "urlencoded" || *mode == "formdata") {
    out.mode = *mode == "urlencoded" ? BodyMode::urlencoded : BodyMode::formdata;
    // The fields sit under a member with the same name as the mode; fields stored under another
    // mode's name are ignored.
    json* fields = member(*body, *mode == "urlencoded" ? "urlencoded" : "formdata");
    if (fields != nullptr && fields->is_array()) {
      for (json& entry : *fields) {
        if (!entry.is_object() || is_disabled(entry)) continue;
        // Only "value" is moved out of the entry. The other members are read under different keys,
        // so the move does not disturb them.
        FormField field{text_of(entry, "key"),
                        take_text(entry, "value"),
                        text_of(entry, "type") == "file",
                        text_of(entry, "contentType"),
                        {}};
        // One path, or several: a part for each.
        if (const json* src = member(entry, "src"); src != nullptr && src->is_array()) {
          // Paths that are not strings are skipped, so the list can be shorter than the array or
          // empty.
          for (const json& path : *src)
            if (path.is_string()) field.sources.push_back(path.get<std::string>());
        } else if (src != nullptr && src->is_string()) {
          field.sources.push_back(src->get<std::string>());
        }
        out.fields.push_back(std::move(field));
      }
    }
  } else if (*mode == "graphql") {
    out.mode = BodyMode::graphql;
    if (json* graphql = member(*body, "graphql")) {
      out.graphql_query = take_text(*graphql, "query");
      out.graphql_variables = take_text(*graphql, "variables");
    }
  } else if (*mode == "file") {
    out.mode = BodyMode::file;
    if (const json* file = member(*body, "file"); file != nullptr && file->is_object())
      out.file_source = text_of(*file, "src");
  }
  return out;
}

// Parameters of an auth type, given as a list of {key, value} or (older exports) as an object.
std::vector<KeyValue> auth_params(const json* params) {
  // The list form drops disabled entries through key_values; the object form has no such flag and
  // comes out in the sorted key order of nlohmann objects.
  if (params == nullptr || !params->is_object()) return key_values(params);
  std::vector<KeyValue> out;
  for (const auto& [key, value] : params->items()) out.push_back({key, scalar_text(&value)});
  return out;
}

// What an element's `auth` member means for the requests under it.
enum class AuthChange { inherit, none, set };

// Writes `auth` only when it returns `set`; for the other two results the caller's object is
// untouched and must not be used.
AuthChange auth_change(const json& element, RunAuth& auth) {
  const json* given = member(element, "auth");
  if (given == nullptr || !given->is_object()) return AuthChange::inherit;
  std::string type = text_of(*given, "type");
  if (type.empty() || type == "inherit") return AuthChange::inherit;
  if (type == "noauth") return AuthChange::none;
  // The parameters sit under a member named after the type: {"type": "bearer", "bearer": [{"key":
  // "token", "value": "x"}]} gives type "bearer" with the one parameter "token". If that member is
  // missing, the type is kept with no parameters.
  auth = RunAuth{type, auth_params(member(*given, type.c_str()))};
  return AuthChange::set;
}

// The result serves as `parent` for the level below. "noauth" on a folder therefore clears the
// auth for everything under it, until a deeper element sets its own.
std::optional<RunAuth> inherited_auth(const json& element, std::optional<RunAuth> parent) {
  RunAuth own;
  switch (auth_change(element, own)) {
    case AuthChange::inherit:
      return parent;
    case AuthChange::none:
      return std::nullopt;
    case AuthChange::set:
      return own;
  }
  // The cases above return for each enumerator; this covers the end of the function after the
  // switch.
  return parent;
}

// Script kinds with at least one non-blank line, in the order "prerequest", "test".
std::vector<std::string> scripts_of(const json& element) {
  std::vector<std::string> out;
  const json* events = member(element, "event");
  if (events == nullptr || !events->is_array()) return out;
  // Looping over the kinds on the outside fixes the order whatever the order of the events, and
  // the break below lists a kind once even when several events have code for it.
  for (const char* kind : {"prerequest", "test"}) {
    for (const json& event : *events) {
      if (text_of(event, "listen") != kind || is_disabled(event)) continue;
      const json* script = member(event, "script");
      const json* exec = script != nullptr ? member(*script, "exec") : nullptr;
      bool has_code = false;
      if (exec != nullptr && exec->is_string())
        has_code = !text::is_blank(exec->get_ref<const std::string&>());
      if (exec != nullptr && exec->is_array())
        has_code = std::ranges::any_of(*exec, [](const json& line) {
          return line.is_string() && !text::is_blank(line.get_ref<const std::string&>());
        });
      if (has_code) {
        out.emplace_back(kind);
        break;
      }
    }
  }
  return out;
}

// The element's scripts with code, in document order.
std::vector<RunScript> script_sources_of(const json& element, const std::string& origin) {
  // Unlike scripts_of, this keeps one entry per event, so two "test" events with code give two
  // sources. `origin` labels each with the element it came from.
  std::vector<RunScript> out;
  const json* events = member(element, "event");
  if (events == nullptr || !events->is_array()) return out;
  for (const json& event : *events) {
    std::string listen = text_of(event, "listen");
    if ((listen != "prerequest" && listen != "test") || is_disabled(event)) continue;
    const json* script = member(event, "script");
    const json* exec = script != nullptr ? member(*script, "exec") : nullptr;
    std::string code;
    if (exec != nullptr && exec->is_string()) code = exec->get<std::string>();
    // Lines are joined with newlines: ["a", "", "b"] becomes "a\n\nb". No newline is added while
    // the code is still empty, so empty lines at the start leave no trace.
    if (exec != nullptr && exec->is_array())
      for (const json& line : *exec)
        if (line.is_string()) code += (code.empty() ? "" : "\n") + line.get<std::string>();
    if (!text::is_blank(code)) out.push_back({listen, origin, std::move(code)});
  }
  return out;
}

// The parent's scripts come first. Applied level by level, this orders them collection, outer
// folder, inner folder, request.
std::vector<RunScript> with_sources(std::vector<RunScript> parent, std::vector<RunScript> own) {
  parent.insert(parent.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return parent;
}

// Merges the kinds without duplicates and restores the "prerequest", "test" order. A parent with
// "test" and an own "prerequest" first give {"test", "prerequest"}, which the swap puts right. Two
// entries are the most there can be, since scripts_of yields no other kinds.
std::vector<std::string> merged_scripts(std::vector<std::string> parent,
                                        const std::vector<std::string>& own) {
  for (const std::string& kind : own)
    if (std::ranges::find(parent, kind) == parent.end()) parent.push_back(kind);
  if (parent.size() == 2 && parent[0] == "test") std::swap(parent[0], parent[1]);
  return parent;
}

// `request` is a member of `item`, so although `item` is const here, reading the body moves texts
// out of the same tree. Name, id and scripts come from the item; method, URL, headers, body and
// auth come from the request.
RunRequest request_of(const json& item, json& request, const std::vector<std::string>& folders,
                      const std::optional<RunAuth>& parent_auth,
                      const std::vector<std::string>& parent_scripts,
                      const std::vector<RunScript>& parent_sources) {
  RunRequest out;
  out.folder_path = folders;
  const std::string* name = string_member(item, "name");
  out.name = name != nullptr ? *name : "Unnamed Request";
  out.scripts = merged_scripts(parent_scripts, scripts_of(item));
  out.script_sources = with_sources(parent_sources, script_sources_of(item, "request"));
  out.id = text_of(item, "id");
  // Set before the early return below, because a request written as text has no auth of its own;
  // the object form replaces it at the end.
  out.auth = parent_auth;
  // A request may be written as its URL alone.
  if (request.is_string()) {
    out.method = "GET";
    out.url.raw = request.get<std::string>();
    return out;
  }
  // An empty method is a GET, as one left out.
  const std::string* method = string_member(request, "method");
  // Methods are upper-cased, so "post" becomes "POST"; a method that is not a string also counts
  // as left out.
  bool given = method != nullptr && !method->empty();
  out.method = text::to_upper(given ? std::string_view(*method) : std::string_view("GET"));
  out.url = url_of(member(request, "url"));
  out.headers = headers_of(member(request, "header"));
  out.body = body_of(member(request, "body"));
  out.auth = inherited_auth(request, parent_auth);
  return out;
}

// Flattens the tree of folders into one list of requests, each carrying what it inherits.
// `folders` is a single path shared by the whole recursion and copied into each request, while
// auth, scripts and sources are worked out anew for each folder and passed down.
struct Walker {
  RunnableCollection& collection;

  // Depth-first in document order; the depth is bounded by what the JSON reader accepts.
  void walk(json& items, std::vector<std::string>& folders, const std::optional<RunAuth>& auth,
            const std::vector<std::string>& scripts, const std::vector<RunScript>& sources) {
    for (json& element : items) {
      if (!element.is_object()) continue;
      // An "item" array makes the element a folder, even if it also has a "request". An element
      // with neither is skipped.
      if (json* children = member(element, "item"); children != nullptr && children->is_array()) {
        const std::string* name = string_member(element, "name");
        // An unnamed folder still gets an entry, so the length of the path matches the nesting
        // depth. It must be pushed before the call below, which reads folders.back() for the
        // origin label.
        folders.push_back(name != nullptr ? *name : "");
        collection.folder_names.push_back(folders.back());
        walk(*children, folders, inherited_auth(element, auth), merged_scripts(scripts, scripts_of(element)),
             with_sources(sources, script_sources_of(element, "folder '" + folders.back() + "'")));
        // Undoes the push, so that the next sibling does not appear to lie inside this folder.
        folders.pop_back();
        continue;
      }
      if (json* request = member(element, "request"))
        collection.requests.push_back(request_of(element, *request, folders, auth, scripts, sources));
    }
  }
};

}  // namespace

// Fails only for text that is not JSON or whose root is not an object; a collection without items
// gives an empty list of requests. The parsed document is local and partly emptied by the walk, so
// nothing should read bodies from it afterwards.
std::expected<RunnableCollection, std::string> read_runnable_collection(std::string_view text) {
  auto document = velmora::json::read_document(text);
  if (!document) return std::unexpected("Invalid JSON format: " + document.error());
  if (!document->is_object()) return std::unexpected(std::string("a collection is a JSON object"));

  RunnableCollection collection;
  const json* info = member(*document, "info");
  const std::string* name = info != nullptr ? string_member(*info, "name") : nullptr;
  collection.name = name != nullptr ? *name : "Untitled Collection";
  collection.variables = key_values(member(*document, "variable"));
  // Starts empty, so requests at the top level have an empty folder path. The collection's own
  // auth and scripts are handed to the walk as those of the outermost parent.
  std::vector<std::string> folders;
  Walker walker{collection};
  if (json* items = member(*document, "item"); items != nullptr && items->is_array())
    walker.walk(*items, folders, inherited_auth(*document, std::nullopt), scripts_of(*document),
                script_sources_of(*document, "collection"));
  return collection;
}

// Returns pointers into `collection.requests`, so the collection must outlive the result and its
// requests must not be added to, removed or moved meanwhile.
std::expected<std::vector<const RunRequest*>, std::string> select_requests(
    const RunnableCollection& collection, const std::vector<std::string>& folders) {
  auto is_request = [&](const std::string& name) {
    return std::ranges::any_of(collection.requests, [&](const RunRequest& r) { return r.name == name; });
  };
  // Each name must match a folder or a request exactly, and one unknown name fails the whole
  // selection before anything is picked.
  for (const std::string& folder : folders)
    if (std::ranges::find(collection.folder_names, folder) == collection.folder_names.end() &&
        !is_request(folder))
      return std::unexpected("no folder named '" + folder + "' in the collection");
  std::vector<const RunRequest*> selected;
  for (const RunRequest& request : collection.requests) {
    auto named = [&](const std::string& name) { return std::ranges::find(folders, name) != folders.end(); };
    // An empty list selects everything. Otherwise a name matches at any depth: "A" picks a request
    // whose path is "A", "B", and folders sharing a name are all taken. Looping over the requests
    // keeps document order and adds a request once even if several names match it.
    bool inside = folders.empty() || named(request.name) || std::ranges::any_of(request.folder_path, named);
    if (inside) selected.push_back(&request);
  }
  return selected;
}

}  // namespace velmora::collection
