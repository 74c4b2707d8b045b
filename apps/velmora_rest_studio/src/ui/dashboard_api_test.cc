// The dashboard's JSON API through the real program: execute, load and import against loopback servers.
#include "json/json_writer.h"
#include "load/records.h"
#include "ui/dashboard.h"
#include "ui/dashboard_test_support.h"

#include <velmora/text/unicode_text.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::ui {
namespace {

using namespace testing;  // the dashboard's socket helpers and loopback servers
using namespace std::chrono_literals;
using nlohmann::ordered_json;

using DashboardApi = DashboardSuite;

const std::string& invalid_json = invalid_json_answer;

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(DashboardApi, ExecutesARequest) {
  LoopbackServer target([](const SeenRequest& seen) {
    return reply(201, R"({"seen":")" + seen.method + R"("})", {{"Content-Type", "application/json"}},
                 "Created");
  });
  ordered_json call{{"method", "POST"},
                    {"url", target.url("/items?x=1")},
                    {"headers", {{"X-Trace", "abc"}}},
                    {"body", R"({"q":1})"},
                    {"timeout", 5}};
  std::string answer = exchange(port(), post("/api/execute", call.dump()));
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "))
      << answer;
  std::string body = body_of(answer);
  EXPECT_EQ(answer, answer_bytes(200, "OK", "application/json", body));
  auto result = ordered_json::parse(body);
  EXPECT_EQ(keys_of(result), (std::vector<std::string>{"status", "status_text", "latency_ms", "body_bytes",
                                                       "response_body", "response_headers"}));
  EXPECT_EQ(result["status"], 201);
  EXPECT_EQ(result["status_text"], "Created");
  EXPECT_TRUE(result["latency_ms"].is_number_float());
  EXPECT_EQ(result["body_bytes"], 15);
  EXPECT_EQ(result["response_body"], R"({"seen":"POST"})");
  EXPECT_EQ(result["response_headers"]["content-type"], "application/json");

  auto seen = target.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/items?x=1");
  EXPECT_EQ(seen[0].value("x-trace"), "abc");
  EXPECT_EQ(seen[0].body, R"({"q":1})");
}

TEST_F(DashboardApi, ReadsNumbersBeyondTheDoubleRange) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  const std::string execute = R"({"method":"GET","x":1e400,"url":")" + target.url("/") + R"("})";
  std::string answer = exchange(port(), post("/api/execute", execute));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_EQ(target.requests().size(), 1u);
  answer = exchange(port(), post("/api/import", R"({"info":{"name":"n","v":-1e400},"item":[]})"));
  EXPECT_EQ(answer, answer_bytes(200, "OK", "application/json",
                                 R"({"collection_name":"n","total_endpoints":0,"endpoints":[]})"));
}

TEST_F(DashboardApi, ExecutesTheArrayFormWithoutBodyOrHeaders) {
  LoopbackServer target([](const SeenRequest&) { return reply(404, "", {}, "Not Found"); });
  std::string answer =
      exchange(port(), post("/api/execute", R"(["GET",")" + target.url("/none") + R"(",null,null])"));
  auto result = ordered_json::parse(body_of(answer));
  EXPECT_EQ(result["status"], 404);
  EXPECT_EQ(result["body_bytes"], 0);
  auto seen = target.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_FALSE(seen[0].has("x-trace"));
}

// Any token is sent upper-cased; a method that is not one is a 400 that says so, and nothing is sent.
TEST_F(DashboardApi, SendsAnyTokenAsTheMethod) {
  LoopbackServer target([](const SeenRequest& seen) { return reply(200, seen.method + " " + seen.body); });
  const std::pair<std::string, std::string> sent[] = {
      {"purge", "PURGE"}, {"PROPFIND", "PROPFIND"}, {"Report", "REPORT"}, {"x-flush", "X-FLUSH"}};
  for (const auto& [typed, method] : sent) {
    std::string answer = exchange(
        port(), post("/api/execute",
                     ordered_json{{"method", typed}, {"url", target.url("/m")}, {"body", "b"}}.dump()));
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_EQ(ordered_json::parse(body_of(answer))["response_body"], method + " b");
    EXPECT_EQ(target.requests().back().method, method);
  }
  std::size_t before = target.requests().size();
  for (const std::string typed : {"GET X", "", "GET\r\nX-Injected: 1", "\xC3\x9F"}) {
    std::string answer = exchange(
        port(), post("/api/execute", ordered_json{{"method", typed}, {"url", target.url("/m")}}.dump()));
    EXPECT_EQ(
        answer,
        answer_bytes(400, "Bad Request", "application/json",
                     json::error_object("invalid method '" + typed +
                                        "': a method is one token of letters, digits and !#$%&'*+-.^_`|~")))
        << answer;
  }
  EXPECT_EQ(target.requests().size(), before);
}

TEST_F(DashboardApi, RefusesInvalidBodiesWithoutSendingAnything) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  const std::string url = target.url("/");
  const std::string execute_bodies[] = {
      "",
      "{",
      R"({"url":")" + url + R"("})",
      R"({"method":"GET"})",
      R"({"method":"GET","url":")" + url + R"(","url":")" + url + R"("})",
      R"({"method":"GET","url":")" + url + R"(","headers":{"X-A":1}})",
      R"({"method":"GET","url":")" + url + R"(","body":7})",
      R"({"method":["GET"],"url":")" + url + R"("})",
      R"(["GET",")" + url + R"(",null])",
      R"({"method":"GET","url":")" + url + R"("} trailing)",
      R"({"method":"GET","url":")" + url + R"("})" + std::string(1, '\0') + "xyz",
  };
  for (const auto& body : execute_bodies)
    EXPECT_EQ(exchange(port(), post("/api/execute", body)), invalid_json) << body;
  const std::string load = R"({"method":"GET","url":")" + url + R"(","virtual_users":1)";
  const std::string load_bodies[] = {
      load + "}",
      load + R"(,"total_requests":50.0})",
      load + R"(,"total_requests":-1})",
      load + R"(,"total_requests":null})",
      load + R"(,"total_requests":1e1})",
      load + R"(,"total_requests":"5"})",
      load + R"(,"total_requests":1,"total_requests":1})",
      load + R"(,"total_requests":1}})",
      R"(["GET",")" + url + R"(",1])",
      load + R"(,"total_requests":1})" + std::string(1, '\0'),
  };
  for (const auto& body : load_bodies)
    EXPECT_EQ(exchange(port(), post("/api/load", body)), invalid_json) << body;
  EXPECT_TRUE(target.requests().empty());
}

TEST_F(DashboardApi, AnswersBadGatewayWhenTheRequestFails) {
  std::string url =
      "http://127.0.0.1:" + std::to_string(velmora::testing::unused_port()) + "/\"quoted\"\\path";
  std::string answer =
      exchange(port(), post("/api/execute", ordered_json{{"method", "GET"}, {"url", url}}.dump()));
  std::string body = body_of(answer);
  EXPECT_EQ(answer, answer_bytes(502, "Bad Gateway", "application/json", body));
  auto error = ordered_json::parse(body);  // valid JSON whatever the error text holds
  ASSERT_EQ(keys_of(error), (std::vector<std::string>{"error", "cause"}));
  ASSERT_TRUE(error["error"].is_string());
  ASSERT_TRUE(error["cause"].is_string());
  EXPECT_FALSE(error["error"].get<std::string>().empty());
  // The refused connection is named, as on the command line's Cause: line.
  EXPECT_FALSE(error["cause"].get<std::string>().empty());
  EXPECT_EQ(body, json::failure_object(error["error"].get<std::string>(), error["cause"].get<std::string>()));
}

TEST_F(DashboardApi, RunsALoadTest) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  for (std::string body :
       {R"({"url":")" + target.url("/hit") + R"(","method":"GET","total_requests":5,"virtual_users":2})",
        R"(["GET",")" + target.url("/hit") + R"(",1,2])"}) {
    std::string answer = exchange(port(), post("/api/load", body));
    std::string report_text = body_of(answer);
    ASSERT_EQ(answer, answer_bytes(200, "OK", "application/json", report_text)) << body;
    auto report = ordered_json::parse(report_text);
    EXPECT_EQ(keys_of(report),
              (std::vector<std::string>{"target_url", "total_requests", "successful", "failed",
                                        "elapsed_secs", "requests_per_sec", "avg_latency_ms",
                                        "min_latency_ms", "max_latency_ms", "p50_ms", "p90_ms", "p99_ms",
                                        "status_counts", "error_counts", "latency_histogram", "protocol"}));
    EXPECT_EQ(report["status_counts"], (ordered_json{{"200", report["total_requests"]}}));
    EXPECT_EQ(report["target_url"], target.url("/hit"));
    EXPECT_EQ(report["successful"], report["total_requests"]);
    EXPECT_EQ(report["failed"], 0);
  }
  EXPECT_EQ(target.requests().size(), 7u);
}

TEST_F(DashboardApi, PassesTheEnginesRefusalOn) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  std::string answer = exchange(port(), post("/api/load", R"({"method":"GET","url":")" + target.url("/") +
                                                              R"(","virtual_users":0,"total_requests":5})"));
  std::string body = body_of(answer);
  EXPECT_EQ(answer, answer_bytes(400, "Bad Request", "application/json", body));
  auto error = ordered_json::parse(body);
  ASSERT_TRUE(error["error"].is_string());
  EXPECT_NE(error["error"], "Invalid JSON");
  EXPECT_FALSE(error["error"].get<std::string>().empty());
  EXPECT_TRUE(target.requests().empty());
}

// A timeout past the longest one is a 400 naming it, on both endpoints, and nothing is sent.
TEST_F(DashboardApi, RefusesTimeoutsPastTheLongest) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  const std::string url = target.url("/");
  for (const auto& [path, body] :
       {std::pair<std::string, std::string>{"/api/execute",
                                            R"({"method":"GET","url":")" + url + R"(","timeout_s":1e300})"},
        {"/api/load", R"({"method":"GET","url":")" + url +
                          R"(","virtual_users":1,"total_requests":1,"timeout_s":1e300})"}}) {
    std::string answer = exchange(port(), post(path, body));
    EXPECT_EQ(answer, answer_bytes(400, "Bad Request", "application/json",
                                   json::error_object("\"timeout_s\" must be at most 86400 seconds")))
        << path;
  }
  EXPECT_TRUE(target.requests().empty());
}

TEST_F(DashboardApi, ImportsCollections) {
  EXPECT_EQ(exchange(port(), post("/api/import", "{}")),
            answer_bytes(200, "OK", "application/json",
                         R"({"collection_name":"Untitled Collection","total_endpoints":0,"endpoints":[]})"));
  const std::string dir = VELMORA_FIXTURES_DIR "/collections";
  for (std::string name : {"bookshop-nested-folders", "unicode-and-odd-methods", "untitled-without-items"}) {
    std::string expected = read_file(dir + "/" + name + ".expected.json");
    ASSERT_FALSE(expected.empty()) << name;
    std::string answer =
        exchange(port(), post("/api/import", read_file(dir + "/" + name + ".postman_collection.json")));
    std::string body = body_of(answer);
    EXPECT_EQ(answer, answer_bytes(200, "OK", "application/json", body)) << name;
    // The import command's answer, and after it in each endpoint what the runner sends for it.
    auto imported = ordered_json::parse(body);
    for (auto& endpoint : imported["endpoints"]) {
      EXPECT_EQ(keys_of(endpoint).back(), "resolved") << name;
      endpoint.erase("resolved");
    }
    EXPECT_EQ(json::write(imported, json::Layout::compact), expected) << name;
  }
  // Invalid UTF-8 in the body is read as U+FFFD, not refused.
  std::string answer = exchange(port(), post("/api/import", "{\"info\":{\"name\":\"a\xff\"}}"));
  EXPECT_EQ(ordered_json::parse(body_of(answer))["collection_name"], "a\uFFFD");
}

// Where a reading of the collection of its own would part from the runner: escaping, auth parameters
// written as an object (older exports), GraphQL variables that are not JSON.
struct SendCase {
  const char* name;
  const char* request;  // the Postman request, {{base}} being the collection's own variable
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
};

const SendCase send_cases[] = {
    {"Escaped",
     R"({"method": "post", "url": "{{base}}/form",
         "auth": {"type": "apikey", "apikey": [{"key": "in", "value": "query"}, {"key": "key", "value": "k"},
                                               {"key": "value", "value": "a b!*(x)'~"}]},
         "body": {"mode": "urlencoded", "urlencoded": [{"key": "q", "value": "a b!*(x)'~"}]}})",
     "POST",
     "/form?k=a%20b%21%2A%28x%29%27~",
     {{"Content-Type", "application/x-www-form-urlencoded"}},
     "q=a%20b%21%2A%28x%29%27~"},
    {"Object auth",
     R"({"url": "{{base}}/me", "auth": {"type": "basic", "basic": {"username": "u", "password": "{{secret}}"}}})",
     "GET",
     "/me",
     {{"Authorization", "Basic dTpwdw=="}},
     std::nullopt},
    {"Unreadable variables",
     R"({"method": "POST", "url": "{{base}}/graphql", "header": [{"key": "X-Trace", "value": "t1"}],
         "body": {"mode": "graphql", "graphql": {"query": "{ items }", "variables": "{\"n\": 2"}}})",
     "POST",
     "/graphql",
     {{"Content-Type", "application/json"}, {"X-Trace", "t1"}},
     R"({"query":"{ items }","variables":{}})"},
};

ordered_json collection_for(const LoopbackServer& target) {
  ordered_json items = ordered_json::array();
  for (const SendCase& c : send_cases)
    items.push_back({{"name", c.name}, {"request", ordered_json::parse(c.request)}});
  return {{"info", {{"name", "Differences"}}},
          {"variable", {{{"key", "base"}, {"value", target.url("")}}, {{"key", "secret"}, {"value", "pw"}}}},
          {"item", std::move(items)}};
}

// Each endpoint also carries the request the runner sends for it, checked against what a run sends.
TEST_F(DashboardApi, ImportedEndpointsCarryWhatTheRunnerSends) {
  LoopbackServer target([](const SeenRequest&) { return reply(200, "ok"); });
  const ordered_json collection = collection_for(target);

  std::string answer = exchange(port(), post("/api/import", collection.dump()));
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  const ordered_json imported = ordered_json::parse(body_of(answer));
  ASSERT_EQ(imported["endpoints"].size(), std::size(send_cases));

  // The runner's own run of the same collection, with nothing but its variables.
  answer = exchange(port(), post("/api/run", ordered_json{{"collection_json", collection.dump()}}.dump()));
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  const std::vector<SeenRequest> seen = target.requests();
  ASSERT_EQ(seen.size(), std::size(send_cases));

  for (std::size_t i = 0; i < std::size(send_cases); ++i) {
    const SendCase& c = send_cases[i];
    SCOPED_TRACE(c.name);
    const ordered_json& endpoint = imported["endpoints"][i];
    EXPECT_EQ(keys_of(endpoint),
              (std::vector<std::string>{"name", "method", "url", "description", "resolved"}));

    const ordered_json& resolved = endpoint["resolved"];
    EXPECT_EQ(resolved["method"], c.method);
    EXPECT_EQ(resolved["url"], target.url("") + c.target);
    EXPECT_EQ(resolved["headers"], ordered_json(c.headers));
    EXPECT_EQ(resolved["body"], c.body ? ordered_json(*c.body) : ordered_json(nullptr));

    EXPECT_EQ(seen[i].method, c.method);
    EXPECT_EQ(seen[i].target, c.target);
    EXPECT_EQ(seen[i].body, c.body.value_or(""));
    for (const auto& [name, value] : c.headers) {
      auto sent = std::ranges::find_if(seen[i].headers, [&](const auto& header) {
        return text::equals_ignoring_ascii_case(header.first, name);
      });
      ASSERT_NE(sent, seen[i].headers.end()) << name;
      EXPECT_EQ(sent->second, value) << name;
    }
  }
}

// A variable that refers to itself over and over is resolved within bounds: the import shows that request
// as typed, a run fails it alone, and the dashboard goes on serving.
TEST_F(DashboardApi, SelfReferringVariablesAreBounded) {
  const ordered_json collection = {
      {"info", {{"name", "Bomb"}}},
      {"variable", {{{"key", "x"}, {"value", "{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}"}}}},
      {"item", {{{"name", "bomb"}, {"request", {{"url", "http://127.0.0.1:9/{{x}}"}}}}}}};
  std::string answer = exchange(port(), post("/api/import", collection.dump()));
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_EQ(ordered_json::parse(body_of(answer))["endpoints"][0]["resolved"]["url"],
            "http://127.0.0.1:9/{{x}}");
  answer = exchange(port(), post("/api/run", ordered_json{{"collection_json", collection.dump()}}.dump()));
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_EQ(ordered_json::parse(body_of(answer))["requests"][0]["error"], "variable 'x' expands past 16 MiB");
  EXPECT_TRUE(exchange(port(), "GET / HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(DashboardApi, ReportsImportFailuresAsValidJson) {
  for (std::string body : {"not json", "\"\\x", "{\"a\":\"\\\"", "{\"item\":[}", "[1,2"}) {
    std::string answer = exchange(port(), post("/api/import", body));
    std::string error_body = body_of(answer);
    ASSERT_EQ(answer, answer_bytes(400, "Bad Request", "application/json", error_body)) << body;
    auto error = ordered_json::parse(error_body);
    std::string text = error["error"].get<std::string>();
    EXPECT_TRUE(text.starts_with("Invalid JSON format: ")) << text;
    EXPECT_EQ(error_body, json::error_object(text));
  }
}

TEST_F(DashboardApi, ServesThePageWhileALoadTestRuns) {
  // The target holds its first request until the page has been served on another connection.
  std::atomic<bool> release{false};
  std::atomic<int> arrived{0};
  LoopbackServer target([&](const SeenRequest&) {
    ++arrived;
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(10ms);
    return reply(200, "ok");
  });
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release_on_exit{release};

  RawConnection load(port());
  ASSERT_TRUE(load.send(post("/api/load", R"({"method":"GET","url":")" + target.url("/slow") +
                                              R"(","virtual_users":1,"total_requests":2})")));
  for (int i = 0; i < 1000 && arrived == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(arrived, 1);

  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\n\r\n"),
            answer_bytes(200, "OK", "text/html; charset=utf-8", DASHBOARD_PAGE));
  EXPECT_FALSE(load.readable_within(0ms)) << "the load test cannot have ended yet";

  release = true;
  auto report = ordered_json::parse(body_of(load.read_to_end()));
  EXPECT_EQ(report["successful"], 2);
}

// The page is embedded as written; its count field starts where the other front ends' default count is.
TEST(DashboardPage, LoadRequestsStartAtTheDefaultCount) {
  const std::string field = R"(id="loadRequests" class="field" type="number" min="1" value=")" +
                            std::to_string(load::default_total_requests) + R"(")";
  EXPECT_NE(DASHBOARD_PAGE.find(field), std::string_view::npos) << field;
}

}  // namespace
}  // namespace velmora::ui
