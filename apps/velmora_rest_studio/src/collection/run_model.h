#pragma once
// A Postman Collection v2.1 read for running: every request with what it needs to be sent (URL, headers,
// body, auth after inheritance) and the folders it sits in. A deeper reading of the same document the
// import lists; the import's own reading stays separate so its output never changes.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::collection {

struct KeyValue {
  std::string key;
  std::string value;
  bool operator==(const KeyValue&) const = default;
};

// Variables in document order; when a key repeats, the later one wins.
using VariableList = std::vector<KeyValue>;

// A query entry; a null value is written as the key alone.
struct QueryParam {
  std::string key;
  std::optional<std::string> value;
};

// The URL as the document gives it: `raw` and its parts, each when present.
struct RunUrl {
  std::optional<std::string> raw;
  std::string protocol;
  std::string host;  // labels joined with "."
  std::string port;
  std::vector<std::string> path;
  std::vector<QueryParam> query;  // enabled entries only
  std::string hash;
  std::vector<KeyValue> path_variables;  // values for ":name" path segments
};

enum class BodyMode { none, raw, urlencoded, formdata, graphql, file };

struct FormField {
  std::string key;
  std::string value;
  bool is_file = false;
  std::string content_type;          // when given
  std::vector<std::string> sources;  // of a file field: the paths of its files, as typed
};

struct RunBody {
  BodyMode mode = BodyMode::none;
  std::string raw;                // raw text
  std::string language;           // raw: options.raw.language
  std::vector<FormField> fields;  // urlencoded and formdata, enabled entries only
  std::string graphql_query;
  std::string graphql_variables;  // as typed: JSON text
  std::string file_source;        // file: the path of the file sent, as typed
};

// An auth block; `type` as written ("bearer", "basic", "apikey", "noauth", …) and its parameters by key.
struct RunAuth {
  std::string type;
  std::vector<KeyValue> params;
  bool operator==(const RunAuth&) const = default;
};

// One script of an element up the tree: its event, where it was written and its code.
struct RunScript {
  std::string event;   // "prerequest" or "test"
  std::string origin;  // "collection", "folder 'Name'", "request"
  std::string code;    // the lines of `exec`, joined
  bool operator==(const RunScript&) const = default;
};

struct RunRequest {
  std::vector<std::string> folder_path;  // outermost first
  std::string name;
  std::string method;  // upper case
  RunUrl url;
  std::vector<KeyValue> headers;  // enabled entries only
  RunBody body;
  std::optional<RunAuth> auth;            // after inheritance; none when nothing up the tree sets one
  std::vector<std::string> scripts;       // "prerequest" and/or "test", when the request or a parent has one
  std::vector<RunScript> script_sources;  // the collection's, the folders' outermost first, the request's
  std::string id;                         // the item's "id", when it has one
};

struct RunnableCollection {
  std::string name;
  VariableList variables;
  std::vector<std::string> folder_names;  // every folder, at any depth
  std::vector<RunRequest> requests;       // document order
};

// Fails on text that is not one JSON document ("Invalid JSON format: …") or whose top level is not an object.
std::expected<RunnableCollection, std::string> read_runnable_collection(std::string_view text);

// The requests inside the named folders (at any depth) and the requests of those names, in document order;
// all of them when `folders` is empty. A name that matches no folder and no request is an error.
std::expected<std::vector<const RunRequest*>, std::string> select_requests(
    const RunnableCollection& collection, const std::vector<std::string>& folders);

}  // namespace velmora::collection
