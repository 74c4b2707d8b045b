// The versions side by side: the same lines from a client of each version, and what each one gets.
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::mcp {
namespace {

using nlohmann::json;
using testing::run_program;

// Oldest first, and the order matters: index v here picks column v of LineCase::codes. The last
// entry is the stateless version; the others open with an initialize.
constexpr const char* versions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};

// The server compares the version's value but checks only that the capabilities are present, so an
// empty object is enough.
const json stateless_meta{{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                          {"io.modelcontextprotocol/clientCapabilities", json::object()}};

// A request of `version`: after an initialize for the handshake versions, with _meta for the stateless.
std::string request(const std::string& version, json message) {
  // Batches and lines without a method go out untouched; a string key on a JSON array would throw.
  // Where params is missing, as in ping, [] creates it; in a tools/call only _meta is added.
  // `message` is a copy, so the case table stays as written.
  if (version == "2026-07-28" && message.is_object() && message.contains("method"))
    message["params"]["_meta"] = stateless_meta;
  return message.dump() + "\n";
}

// The first line of a client: initialize, or the discovery a stateless client probes with.
std::string opening(const std::string& version) {
  if (version == "2026-07-28")
    return json{{"jsonrpc", "2.0"},
                {"id", 0},
                {"method", "server/discover"},
                {"params", {{"_meta", stateless_meta}}}}
               .dump() +
           "\n";
  return json{{"jsonrpc", "2.0"},
              {"id", 0},
              {"method", "initialize"},
              {"params", {{"protocolVersion", version}}}}
             .dump() +
         "\n";
}

// The answers after the opening, one JSON value per line.
std::vector<json> exchange(const std::string& version, const std::string& lines, std::size_t answers) {
  // Each call runs the program anew, so no session state passes from one case or version to the
  // next.
  std::string input = opening(version) + lines;
  std::size_t expected = answers + 1;
  auto run = run_program({VELMORA_BINARY, "mcp"}, input, {}, expected);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  std::vector<json> out;
  // Takes only text ended by a newline. For two one-character lines, (at, end) is (0, 1), then (2,
  // 3), and the search from 4 finds nothing and stops.
  for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(json::parse(run.out.substr(at, end - at)));
  // Drops the answer to the opening, which has to come out first. The guard is needed because
  // erase(begin()) on an empty vector is undefined.
  if (!out.empty()) out.erase(out.begin());
  return out;
}

// Naming no version gives the first one, and a known handshake version gives itself. Anything
// else, be it a later date, the stateless version or a number, gives 2025-11-25, the newest that
// is settled by an initialize.
TEST(McpVersions, InitializeSettlesOnAVersion) {
  struct {
    json asked;  // null: not named
    std::string answered;
  } cases[] = {{nullptr, "2024-11-05"},      {"2024-11-05", "2024-11-05"},
               {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
               {"2025-11-25", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
               {"2026-07-28", "2025-11-25"}, {5, "2025-11-25"}};
  for (const auto& c : cases) {
    json params = json::object();
    if (!c.asked.is_null()) params["protocolVersion"] = c.asked;
    auto run = run_program(
        {VELMORA_BINARY, "mcp"},
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}}.dump() + "\n");
    auto answer = json::parse(run.out);
    EXPECT_EQ(answer["result"]["protocolVersion"], c.answered) << c.asked;
    // Compares the whole object, so a capability added to the server has to be added here too.
    EXPECT_EQ(answer["result"]["capabilities"], json({{"tools", json::object()}}));
  }
}

// What each version answers to the same malformed or unusual lines; "same" marks the first version's
// answers kept byte for byte.
struct LineCase {
  const char* what;
  json message;
  // The answer's error code per version (0: a result, -1: no answer at all).
  std::array<int, 5> codes;
};

// The columns follow `versions`. In the batch row the first version finds no method in an array
// (-32601), 2025-03-26 answers the batch (0), and the later ones refuse it as not being one JSON
// object (-32600). The first column often differs because dispatch skips request_fault for that
// version: a request without a method gets as far as the method lookup and fails there instead.
const LineCase line_cases[] = {
    {"a null id",
     json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "ping"}},
     {0, -32600, -32600, -32600, -32600}},
    {"a fractional id",
     json{{"jsonrpc", "2.0"}, {"id", 1.5}, {"method", "ping"}},
     {0, -32600, -32600, -32600, -32600}},
    {"no jsonrpc member", json{{"id", 3}, {"method", "ping"}}, {0, -32600, -32600, -32600, -32600}},
    {"jsonrpc 1.0",
     json{{"jsonrpc", "1.0"}, {"id", 3}, {"method", "ping"}},
     {0, -32600, -32600, -32600, -32600}},
    {"no method", json{{"jsonrpc", "2.0"}, {"id", 4}}, {-32601, -32600, -32600, -32600, -32600}},
    {"a client's response is never answered",
     json{{"jsonrpc", "2.0"}, {"id", 5}, {"result", json::object()}},
     {-1, -1, -1, -1, -1}},
    {"a client's error response is never answered",
     json{{"jsonrpc", "2.0"}, {"id", 5}, {"error", {{"code", 1}, {"message", "x"}}}},
     {-1, -1, -1, -1, -1}},
    {"a tools/call without an id is not run or answered",
     json{{"jsonrpc", "2.0"}, {"method", "tools/call"}, {"params", {{"name", "import_postman"}}}},
     {-1, -1, -1, -1, -1}},
    {"an unknown tool",
     json{{"jsonrpc", "2.0"}, {"id", 6}, {"method", "tools/call"}, {"params", {{"name", "x"}}}},
     {-32601, -32602, -32602, -32602, -32602}},
    {"an unknown method",
     json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "resources/list"}},
     {-32601, -32601, -32601, -32601, -32601}},
    {"a batch",
     json::array({json{{"jsonrpc", "2.0"}, {"id", 8}, {"method", "ping"}}}),
     {-32601, 0, -32600, -32600, -32600}},
    {"ping", json{{"jsonrpc", "2.0"}, {"id", 9}, {"method", "ping"}}, {0, 0, 0, 0, 0}},
};

TEST(McpVersions, LinesAnsweredByEachVersion) {
  for (const auto& c : line_cases) {
    for (std::size_t v = 0; v < std::size(versions); ++v) {
      int code = c.codes[v];
      // A stateless request carries its _meta; a line without one (no method, a batch) is still read by
      // the rules of the version the process has seen.
      auto answers = exchange(versions[v], request(versions[v], c.message), code == -1 ? 0 : 1);
      if (code == -1) {
        EXPECT_TRUE(answers.empty()) << c.what << " " << versions[v];
        continue;
      }
      // ASSERT leaves the whole test on failure, since answers[0] is read next; the remaining rows
      // then do not run.
      ASSERT_EQ(answers.size(), 1u) << c.what << " " << versions[v];
      // The batch under 2025-03-26 comes back as an array holding one answer; unwrapping it lets
      // the same checks serve every row.
      const json& answer = answers[0].is_array() ? answers[0][0] : answers[0];
      if (code == 0) {
        EXPECT_TRUE(answer.contains("result")) << c.what << " " << versions[v] << answer;
      } else {
        EXPECT_EQ(answer["error"]["code"], code) << c.what << " " << versions[v] << answer;
      }
    }
  }
}

TEST(McpVersions, ToolsListedForEachVersion) {
  // The copy into std::string matters: != and >= on const char* would compare addresses, not text.
  for (const std::string version : versions) {
    auto answers =
        exchange(version, request(version, json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}}), 1);
    ASSERT_EQ(answers.size(), 1u) << version;
    const json& result = answers[0]["result"];
    const json& tools = result["tools"];
    ASSERT_EQ(tools.size(), 4u);
    // Dates written year first sort as text in time order: 2025-03-26 is current but not
    // structured, 2025-06-18 is both.
    bool current = version != "2024-11-05", structured = version >= "2025-06-18";
    for (const json& tool : tools) {
      EXPECT_EQ(tool.contains("annotations"), current) << version << tool["name"];
      EXPECT_EQ(tool.contains("title"), structured) << version << tool["name"];
      EXPECT_EQ(tool.contains("outputSchema"), structured) << version << tool["name"];
      EXPECT_EQ(tool["inputSchema"].contains("additionalProperties"), current) << version << tool["name"];
    }
    // success() adds resultType to a stateless result, while the tools/list branch adds ttlMs
    // itself, so the two checks cover separate code.
    EXPECT_EQ(result.contains("resultType"), version == "2026-07-28");
    EXPECT_EQ(result.contains("ttlMs"), version == "2026-07-28");
  }
}

// Does without opening(): the four requests go to one process as they are, and the checks rely on
// the answers keeping the order of the requests.
TEST(McpVersions, StatelessRequestsNameTheirVersion) {
  json discover{{"jsonrpc", "2.0"},
                {"id", "d"},
                {"method", "server/discover"},
                {"params", {{"_meta", stateless_meta}}}};
  json other_version = discover;
  // Changes the value but keeps the key, so the request still counts as stateless and fails on its
  // version (-32022), not on a missing member.
  other_version["params"]["_meta"]["io.modelcontextprotocol/protocolVersion"] = "2030-01-01";
  json no_capabilities = discover;
  no_capabilities["params"]["_meta"].erase("io.modelcontextprotocol/clientCapabilities");
  // Without _meta this request is not stateless, and the server/discover branch refuses it;
  // no_capabilities gets the same -32602 from stateless_fault.
  json no_meta{{"jsonrpc", "2.0"}, {"id", "n"}, {"method", "server/discover"}};
  auto run = run_program({VELMORA_BINARY, "mcp"}, discover.dump() + "\n" + other_version.dump() + "\n" +
                                                      no_capabilities.dump() + "\n" + no_meta.dump() + "\n");
  std::vector<json> answers;
  for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
    answers.push_back(json::parse(run.out.substr(at, end - at)));
  ASSERT_EQ(answers.size(), 4u) << run.out;
  EXPECT_EQ(answers[0]["result"]["supportedVersions"], json::array({"2026-07-28"}));
  EXPECT_EQ(answers[0]["result"]["resultType"], "complete");
  EXPECT_EQ(answers[0]["result"]["_meta"]["io.modelcontextprotocol/serverInfo"]["name"],
            "velmora-rest-studio");
  EXPECT_EQ(answers[0]["result"]["cacheScope"], "public");
  EXPECT_EQ(answers[1]["error"]["code"], -32022);
  EXPECT_EQ(answers[1]["error"]["data"], json({{"supported", {"2026-07-28"}}, {"requested", "2030-01-01"}}));
  EXPECT_EQ(answers[2]["error"]["code"], -32602);
  EXPECT_EQ(answers[3]["error"]["code"], -32602);
}

// A failing tool: the first version's JSON-RPC error, a result with isError for the others.
TEST(McpVersions, FailedToolsForEachVersion) {
  // With nothing listening on the port, requests fail without an outside server. The load_test
  // rows need the address too, because the first version goes ahead with the run.
  std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/";
  // An empty legacy_message means that the first version returns a result, not an error. It does
  // not refuse `verbose` by name either: the prefix expected there is the one of a failed request.
  struct {
    const char* what;
    json arguments;
    const char* tool;
    std::string legacy_message;  // prefix
    std::string current_text;    // prefix
  } cases[] = {
      {"refused connection",
       {{"url", refused}},
       "http_request",
       "HTTP request error: HTTP Connection Error: ",
       "HTTP request error: HTTP Connection Error: error sending request for url (" + refused +
           ")\nCause: Failed to connect"},
      {"count given as text",
       {{"url", refused}, {"total_requests", "5"}, {"concurrency", 1}},
       "load_test",
       "",
       "Invalid arguments for load_test: total_requests must be an integer of at least 1; it is the string "
       "\"5\""},
      {"negative count",
       {{"url", refused}, {"total_requests", -1}, {"concurrency", 1}},
       "load_test",
       "",
       "Invalid arguments for load_test: total_requests must be an integer of at least 1; it is the number "
       "-1"},
      {"count written with a fraction",
       {{"url", refused}, {"total_requests", 2.0}, {"concurrency", 1}},
       "load_test",
       "",
       "Invalid arguments for load_test: total_requests must be an integer of at least 1; it is the number "
       "2.0"},
      {"unknown argument",
       {{"url", refused}, {"verbose", true}},
       "http_request",
       "HTTP request error: ",
       "Invalid arguments for http_request: unknown argument verbose; the arguments are "},
      {"bad collection",
       {{"collection_json", "{\"item\": ["}},
       "run_collection",
       "Collection run error: Invalid JSON format: ",
       "Collection run error: Invalid JSON format: "},
  };
  for (const auto& c : cases) {
    for (const std::string version : versions) {
      json call{{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "tools/call"},
                {"params", {{"name", c.tool}, {"arguments", c.arguments}}}};
      auto answers = exchange(version, request(version, call), 1);
      ASSERT_EQ(answers.size(), 1u) << c.what << version;
      const json& answer = answers[0];
      if (version == "2024-11-05") {
        // Counts that are not plain integers fall back to the defaults there: the run goes ahead.
        if (c.legacy_message.empty()) {
          EXPECT_TRUE(answer.contains("result")) << c.what << answer;
          continue;
        }
        std::string message = answer["error"]["message"];
        EXPECT_TRUE(message.starts_with(c.legacy_message)) << c.what << answer;
        continue;
      }
      // From 2025-03-26 on the failure sits inside a result, and its reason is the text of the
      // first content item.
      EXPECT_EQ(answer["result"]["isError"], true) << c.what << version << answer;
      std::string text = answer["result"]["content"][0]["text"];
      // Only a prefix is compared, so the argument names listed after "the arguments are " can
      // change without touching the table.
      EXPECT_TRUE(text.starts_with(c.current_text)) << c.what << version << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace velmora::mcp
