#pragma once
// Pre-request and test scripts of a collection, run in a JavaScript sandbox that offers what Postman's
// offers: the `pm` API, chai's `expect`, the legacy globals and require() of the modules it lists. The
// sandbox reaches nothing outside but through `send_request`; it holds no file, process or network access.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::script {

struct Variable {
  std::string key;
  std::string value;
  bool operator==(const Variable&) const = default;
};
using Variables = std::vector<Variable>;  // in order; a later key wins

struct ScriptBody {
  std::string mode;  // "raw", "urlencoded", "formdata", "graphql", "file"; empty: no body
  std::string raw;   // raw text (graphql: the query)
  Variables fields;  // urlencoded and formdata
  bool operator==(const ScriptBody&) const = default;
};

// A request as a script sees it; a pre-request script may change any part.
struct ScriptRequest {
  std::string method;
  std::string url;
  Variables headers;
  ScriptBody body;
  bool operator==(const ScriptRequest&) const = default;
};

struct ScriptResponse {
  std::uint16_t code = 0;
  std::string status;  // reason phrase
  Variables headers;
  std::string body;
  double response_time_ms = 0.0;
  std::uint64_t size = 0;  // bytes of the body
};

// Postman's scopes, weakest first in `pm.variables`: globals, collection, environment, iteration data,
// local. Local variables last for one request's scripts. The overrides (--var) are stronger than all
// and read-only: `pm.variables` sees them, no scope holds them.
struct Scopes {
  Variables globals;
  Variables collection;
  Variables environment;
  Variables iteration_data;
  Variables local;
  Variables overrides;
  bool operator==(const Scopes&) const = default;
};

struct ScriptInfo {
  std::string request_name;
  std::string request_id;
  std::uint64_t iteration = 0;  // from 0
  std::uint64_t iteration_count = 1;
};

struct ScriptSource {
  std::string origin;  // where it was written, for errors: "collection", a folder's name, "request"
  std::string code;
};

// What `pm.sendRequest` asks of the caller: the response, or why there is none.
using SendRequest = std::function<std::expected<ScriptResponse, std::string>(const ScriptRequest&)>;
// "{{name}}" substitution as requests are built, for `replaceIn`; fails past its bounds.
using Substitute =
    std::function<std::expected<std::string, std::string>(std::string_view text, const Variables& resolved)>;

struct ScriptRun {
  std::string event;                  // "prerequest" or "test"
  std::vector<ScriptSource> sources;  // run in order: collection, folders outermost first, request
  ScriptRequest request;
  std::optional<ScriptResponse> response;  // for tests
  Scopes scopes;
  ScriptInfo info;
  SendRequest send_request;  // none: pm.sendRequest answers with an error
  Substitute substitute;     // none: names are looked up without dynamic values or nesting
};

struct Assertion {
  std::string name;
  bool passed = false;
  bool skipped = false;
  std::string error;  // "AssertionError: expected …" when it failed
  bool operator==(const Assertion&) const = default;
};

struct ConsoleLine {
  std::string level;  // "log", "info", "warn", "error"
  std::string text;
  bool operator==(const ConsoleLine&) const = default;
};

struct ScriptOutcome {
  std::vector<Assertion> assertions;  // in the order they ended
  std::vector<std::string> errors;    // a script that threw, ran too long or used too much memory
  std::vector<ConsoleLine> console;
  Scopes scopes;                         // after the scripts
  std::optional<ScriptRequest> request;  // set when a pre-request script changed the request
  // Set when a script chose the next request: a name, or none to stop the run.
  std::optional<std::optional<std::string>> next_request;
  bool skip_request = false;  // pm.execution.skipRequest() in a pre-request script
};

// The library the engine opens on its first script.
inline constexpr const char* engine_library = "libjavascriptcoregtk-4.1.so.0";

struct EngineLimits {
  std::chrono::milliseconds timeout{5000};            // of one script, waits included
  std::size_t memory_bytes = std::size_t{512} << 20;  // growth of the process while one script runs
};

// One sandbox for a whole run: the library is opened and the sandbox built on the first script, and what
// scripts keep outside the variables (pm.cookies.jar()) lasts as long as the engine. Not for use from two
// threads at once.
class Engine {
 public:
  explicit Engine(EngineLimits limits = {}, std::string library = engine_library);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  struct State;

 private:
  friend ScriptOutcome run_script(Engine& engine, const ScriptRun& run);
  EngineLimits limits_;
  std::string library_;
  std::unique_ptr<State> state_;
};

// A missing library or a script that fails is an error in the outcome, never an exception.
ScriptOutcome run_script(Engine& engine, const ScriptRun& run);

}  // namespace velmora::script
