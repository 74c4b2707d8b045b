// The tools through `velmora-studio mcp`, against loopback servers started here.
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::mcp {
namespace {

using nlohmann::ordered_json;
using testing::LoopbackServer;
using testing::ProcessResult;
using testing::reply;
using testing::run_program;

std::string call_line(int id, std::string_view tool, std::string_view arguments) {
  std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                     R"(,"method":"tools/call","params":{"name":")" + std::string(tool) + "\"";
  if (!arguments.empty()) line += R"(,"arguments":)" + std::string(arguments);
  return line + "}}\n";
}

// Input stays open until the answer is out: the end of input stops a call still running.
ProcessResult call(std::string_view tool, std::string_view arguments) {
  return run_program({VELMORA_BINARY, "mcp"}, call_line(1, tool, arguments), {}, 1);
}

// Checks the success shape of one answer line and returns the tool's text.
std::string result_text(const ProcessResult& run) {
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  const std::string prefix = R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")";
  const std::string suffix = R"(","type":"text"}]}})"
                             "\n";
  EXPECT_TRUE(run.out.starts_with(prefix)) << run.out;
  EXPECT_TRUE(run.out.ends_with(suffix)) << run.out;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
  auto answer = ordered_json::parse(run.out, nullptr, false);
  if (answer.is_discarded() || !answer.contains("result")) return "";
  return answer["result"]["content"][0]["text"].get<std::string>();
}

std::string error_line(std::string_view message) {
  return R"({"error":{"code":-32603,"message":")" + std::string(message) +
         R"("},"id":1,"jsonrpc":"2.0"})"
         "\n";
}

std::vector<std::string> keys(const ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

std::string with_url(std::string text, const std::string& url) {
  for (auto at = text.find("URL"); at != std::string::npos; at = text.find("URL", at + url.size()))
    text.replace(at, 3, url);
  return text;
}

// ---- http_request ----

struct HttpCase {
  const char* what;
  std::string arguments;  // "URL" stands for the server's URL
  std::string sent_method;
  std::optional<std::string> sent_body;  // nullopt: no body at all
  std::vector<std::pair<std::string, std::string>> sent_headers;
  std::vector<std::string> unsent_headers;
};

const HttpCase http_cases[] = {
    {"only string header values are sent",
     R"({"method":"GET","url":"URL","headers":{"x-text":"yes","x-number":5,"x-null":null,"x-flag":true,)"
     R"("x-list":["a"],"x-object":{"a":"b"},"x-empty":""}})",
     "GET",
     std::nullopt,
     {{"x-text", "yes"}, {"x-empty", ""}},
     {"x-number", "x-null", "x-flag", "x-list", "x-object"}},
    {"an empty body is still a body", R"({"method":"post","url":"URL","body":""})", "POST", "", {}, {}},
    {"body and method passed on",
     R"({"method":"delete","url":"URL","body":"{\"a\":1}"})",
     "DELETE",
     R"({"a":1})",
     {},
     {}},
    {"any token goes out upper-cased", R"({"method":"purge","url":"URL"})", "PURGE", std::nullopt, {}, {}},
    {"a token of one's own with a body",
     R"({"method":"X-Report_2","url":"URL","body":"q"})",
     "X-REPORT_2",
     "q",
     {},
     {}},
    {"non-string method and body count as absent",
     R"({"method":5,"url":"URL","body":{"a":1}})",
     "GET",
     std::nullopt,
     {},
     {}},
    {"headers that are not an object are ignored",
     R"({"url":"URL","headers":["x-a: b"]})",
     "GET",
     std::nullopt,
     {},
     {"x-a"}},
};

class McpHttpRequest : public ::testing::TestWithParam<HttpCase> {};

TEST_P(McpHttpRequest, SendsWhatTheArgumentsSay) {
  const HttpCase& c = GetParam();
  LoopbackServer server([](const auto&) { return reply(201, "hello", {{"X-Reply", "r"}}); });
  auto run = call("http_request", with_url(c.arguments, server.url("/echo")));
  std::string text = result_text(run);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, c.sent_method);
  EXPECT_EQ(seen[0].target, "/echo");
  if (c.sent_body) {
    EXPECT_EQ(seen[0].value("content-length"), std::to_string(c.sent_body->size()));
    EXPECT_EQ(seen[0].body, *c.sent_body);
  } else {
    EXPECT_FALSE(seen[0].has("content-length") || seen[0].has("transfer-encoding")) << seen[0].head;
  }
  for (const auto& [name, value] : c.sent_headers) {
    EXPECT_TRUE(seen[0].has(name)) << name;
    EXPECT_EQ(seen[0].value(name), value);
  }
  for (const auto& name : c.unsent_headers) EXPECT_FALSE(seen[0].has(name)) << name;

  // The record, indented, in its own member order.
  EXPECT_TRUE(text.starts_with("{\n  \"status\": 201,\n  \"status_text\": \"Created\",\n  \"latency_ms\": "))
      << text;
  EXPECT_NE(
      text.find(",\n  \"body_bytes\": 5,\n  \"response_body\": \"hello\",\n  \"response_headers\": {\n    "),
      std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n  }\n}")) << text;
  auto record = ordered_json::parse(text);
  EXPECT_EQ(keys(record), (std::vector<std::string>{"status", "status_text", "latency_ms", "body_bytes",
                                                    "response_body", "response_headers"}));
  EXPECT_TRUE(record["latency_ms"].is_number_float());
  EXPECT_EQ(record["response_headers"]["x-reply"], "r");
}

INSTANTIATE_TEST_SUITE_P(Arguments, McpHttpRequest, ::testing::ValuesIn(http_cases));

TEST(McpHttpRequestErrors, FailedRequestsAreErrorAnswers) {
  std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/down";
  struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"", "HTTP request error: HTTP Connection Error: builder error"},
      {R"("http://example.test/")", "HTTP request error: HTTP Connection Error: builder error"},
      {R"({"method":"GET"})", "HTTP request error: HTTP Connection Error: builder error"},
      {R"({"url":")" + refused + R"("})",
       "HTTP request error: HTTP Connection Error: error sending request for url (" + refused + ")"},
  };
  for (const auto& c : cases) {
    auto run = call("http_request", c.arguments);
    EXPECT_EQ(run.out, error_line(c.message)) << c.arguments;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
  }
}

// A tools/call without an id is a notification: nothing is run, nothing answered.
TEST(McpHttpRequestErrors, NotifiedCallIsNotRun) {
  LoopbackServer server([](const auto&) { return reply(200, "ok"); });
  auto run = run_program({VELMORA_BINARY, "mcp"},
                         R"({"method":"tools/call","params":{"name":"http_request","arguments":{"url":")" +
                             server.url("/quiet") +
                             R"("}}})"
                             "\n"
                             R"({"id":3,"method":"ping"})"
                             "\n");
  EXPECT_EQ(run.out, R"({"id":3,"jsonrpc":"2.0","result":{}})"
                     "\n");
  EXPECT_EQ(server.requests().size(), 0u);
}

// ---- load_test ----

ordered_json load_report(const ProcessResult& run) {
  std::string text = result_text(run);
  EXPECT_TRUE(text.starts_with("{\n  \"target_url\": ")) << text;
  auto report = ordered_json::parse(text, nullptr, false);
  EXPECT_EQ(keys(report),
            (std::vector<std::string>{"target_url", "total_requests", "successful", "failed", "elapsed_secs",
                                      "requests_per_sec", "avg_latency_ms", "min_latency_ms",
                                      "max_latency_ms", "p50_ms", "p90_ms", "p99_ms", "status_counts",
                                      "error_counts", "latency_histogram", "protocol"}));
  return report;
}

// Counts that are not plain non-negative integers fall back to 20 workers: the first 20 requests are held
// long enough for all of them to be in flight together, which 8 workers could never reach.
TEST(McpLoadTest, CountsThatAreNotPlainIntegersUseTheDefaults) {
  for (std::string concurrency : {"8.0", R"("8")", "-8", "null"}) {
    std::atomic<int> arrived{0};
    LoopbackServer server([&](const auto&) {
      auto r = reply(200, "ok");
      if (++arrived <= 20) r.delay = std::chrono::milliseconds(1500);
      return r;
    });
    auto run = call("load_test", R"({"url":")" + server.url("/load") +
                                     R"(","total_requests":24,"concurrency":)" + concurrency + "}");
    auto report = load_report(run);
    EXPECT_EQ(server.peak_in_flight(), 20u) << concurrency;
    EXPECT_EQ(server.requests().size(), 24u);
    EXPECT_EQ(report["total_requests"], 24);
    EXPECT_EQ(report["successful"], 24);
  }
}

TEST(McpLoadTest, ArgumentsReachTheEngine) {
  LoopbackServer server([](const auto&) { return reply(200, "ok"); });
  const std::string url = server.url("/run");
  struct {
    std::string arguments;
    std::size_t requests;
    std::string method;
    std::string body;
    std::string header;  // the value of x-key
  } cases[] = {
      {R"({"url":"URL","total_requests":-1,"concurrency":50})", 200, "GET", "", ""},
      {R"({"url":"URL","total_requests":200.0,"concurrency":50})", 200, "GET", "", ""},
      {R"({"url":"URL","total_requests":3,"concurrency":1,"method":"post","body":"sent"})", 3, "POST", "sent",
       ""},
      {R"({"url":"URL","total_requests":2,"method":7})", 2, "GET", "", ""},
      {R"({"url":"URL","total_requests":2,"headers":{"X-Key":"k"},"timeout_s":5,"insecure":false})", 2, "GET",
       "", "k"},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    auto report = load_report(call("load_test", with_url(c.arguments, url)));
    EXPECT_EQ(report["target_url"], url);
    EXPECT_EQ(report["total_requests"], c.requests) << c.arguments;
    EXPECT_EQ(report["successful"], c.requests) << c.arguments;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + c.requests) << c.arguments;
    for (std::size_t i = before; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].method, c.method);
      EXPECT_EQ(seen[i].body, c.body);
      EXPECT_EQ(seen[i].value("x-key"), c.header);
    }
    before = seen.size();
  }
}

// "thresholds" are judged on the report, which then ends with them; a bad one is invalid params.
TEST(McpLoadTest, ThresholdsEndTheReport) {
  LoopbackServer server([](const auto&) { return reply(503, "down"); });
  const std::string url = server.url("/t");
  auto report = ordered_json::parse(
      result_text(call(
          "load_test",
          with_url(R"({"url":"URL","total_requests":2,"thresholds":["status_5xx==0","max<60s"]})", url))),
      nullptr, false);
  EXPECT_EQ(std::prev(report.end()).key(), "thresholds");
  EXPECT_EQ(report["thresholds"][0],
            (ordered_json{{"expression", "status_5xx==0"}, {"observed", 2.0}, {"passed", false}}));
  EXPECT_EQ(report["thresholds"][1]["passed"], true);
  for (std::string thresholds : {R"(["p95"])", R"(["errors<1"])", R"("p95<1s")", "[1]"}) {
    auto run = call("load_test",
                    with_url(R"({"url":"URL","total_requests":1,"thresholds":)" + thresholds + "}", url));
    EXPECT_TRUE(run.out.starts_with(R"({"error":{"code":-32602,"message":")")) << thresholds << run.out;
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(McpLoadTest, WithoutArgumentsEveryRequestFails) {
  auto report = load_report(call("load_test", ""));
  EXPECT_EQ(report["target_url"], "");
  EXPECT_EQ(report["total_requests"], 200);
  EXPECT_EQ(report["failed"], 200);
}

TEST(McpLoadTest, RefusedValuesAreErrorAnswers) {
  LoopbackServer server([](const auto&) { return reply(200, "ok"); });
  auto run = call("load_test", R"({"url":")" + server.url() + R"(","concurrency":0,"total_requests":5})");
  const std::string prefix = R"({"error":{"code":-32603,"message":"Load test error: )";
  EXPECT_TRUE(run.out.starts_with(prefix)) << run.out;
  EXPECT_TRUE(run.out.ends_with(R"("},"id":1,"jsonrpc":"2.0"})"
                                "\n"))
      << run.out;
  EXPECT_GT(run.out.size(), prefix.size() + 30) << "the refusal says why";
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(server.requests().size(), 0u);
}

// A method that is not a token is refused with the reason, before anything is sent.
TEST(McpHttpRequestErrors, MethodsThatAreNotTokensAreInvalidParams) {
  LoopbackServer server([](const auto&) { return reply(200, "ok"); });
  // As JSON text: the answer's message escapes the method the same way.
  for (const std::string method : {"GET X", "", "GET\\r\\nX: 1"}) {
    auto run = call("http_request", with_url(R"({"method":")" + method + R"(","url":"URL"})", server.url()));
    EXPECT_EQ(
        run.out,
        R"({"error":{"code":-32602,"message":"invalid method ')" + method +
            R"(': a method is one token of letters, digits and !#$%&'*+-.^_`|~"},"id":1,"jsonrpc":"2.0"})"
            "\n")
        << method;
    EXPECT_EQ(run.exit_code, 0);
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

// Arguments of a wrong type are refused before anything is sent.
TEST(McpTransferArguments, WrongTypesAreInvalidParams) {
  LoopbackServer server([](const auto&) { return reply(200, "ok"); });
  const std::string url = server.url();
  const std::pair<std::string, std::string> cases[] = {
      {"http_request", R"({"method":"GET","url":"URL","timeout_s":"5"})"},
      {"http_request", R"({"method":"GET","url":"URL","timeout_s":0})"},
      {"http_request", R"({"method":"GET","url":"URL","insecure":"yes"})"},
      {"load_test", R"({"url":"URL","total_requests":1,"timeout_s":-1})"},
      {"load_test", R"({"url":"URL","total_requests":1,"insecure":1})"},
      {"load_test", R"({"url":"URL","total_requests":1,"duration_s":"5s"})"},
      {"load_test", R"({"url":"URL","total_requests":1,"duration_s":-1})"},
      {"load_test", R"({"url":"URL","total_requests":1,"rate":"fast"})"},
      {"load_test", R"({"url":"URL","total_requests":1,"rate":0})"},
      {"http_request", R"({"method":"GET","url":"URL","timeout_s":1e300})"},
      {"load_test", R"({"url":"URL","total_requests":1,"timeout_s":86400.5})"},
  };
  for (const auto& [tool, arguments] : cases) {
    auto run = call(tool, with_url(arguments, url));
    EXPECT_TRUE(run.out.starts_with(R"({"error":{"code":-32602,"message":")")) << arguments << run.out;
    EXPECT_EQ(run.exit_code, 0);
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

// A call carrying a progress token gets notifications/progress lines before its answer, with the token
// as given; a call without one gets the answer alone.
TEST(McpLoadTest, ProgressNotificationsPrecedeTheAnswer) {
  LoopbackServer server([](const auto&) { return reply(200, "ok"); });
  const std::string arguments = R"({"url":")" + server.url("/paced") + R"(","duration_s":0.8,"rate":25})";
  std::string with_token = call_line(1, "load_test", arguments);
  with_token.insert(with_token.rfind("}}"), R"(,"_meta":{"progressToken":"t-1"})");
  auto run = run_program({VELMORA_BINARY, "mcp"}, with_token, {}, 1);
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(run.out.substr(at, end - at));
  ASSERT_GE(lines.size(), 2u) << run.out;
  EXPECT_LE(lines.size(), 6u) << "a few a second at most: " << run.out;
  double last = 0.0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(
        lines[i].starts_with(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":")"))
        << lines[i];
    auto notice = ordered_json::parse(lines[i]);
    EXPECT_EQ(notice["params"]["progressToken"], "t-1");
    EXPECT_EQ(notice["params"]["total"], 0.8);
    EXPECT_GT(notice["params"]["progress"].get<double>(), last);
    last = notice["params"]["progress"].get<double>();
  }
  auto report = load_report(ProcessResult{run.exit_code, lines.back() + "\n", run.err});
  EXPECT_EQ(report["total_requests"], server.requests().size());

  auto plain = call("load_test", R"({"url":")" + server.url("/plain") + R"(","total_requests":3})");
  EXPECT_EQ(plain.out.find("notifications/progress"), std::string::npos) << plain.out;
  EXPECT_EQ(load_report(plain)["total_requests"], 3);
}

// ---- import_postman ----

TEST(McpImportPostman, CollectionTextIsFlattened) {
  const std::string collection =
      R"({"info":{"name":"Demo"},"item":[{"name":"Users","item":[{"name":"List","description":"All users",)"
      R"("request":{"method":"get","url":{"raw":"{{base}}/users"}}}]},{"request":"http://x"}]})";
  auto run = call("import_postman", R"({"collection_json":)" + ordered_json(collection).dump() + "}");
  const std::string expected_text =
      "{\n"
      "  \"collection_name\": \"Demo\",\n"
      "  \"total_endpoints\": 2,\n"
      "  \"endpoints\": [\n"
      "    {\n"
      "      \"name\": \"List\",\n"
      "      \"method\": \"GET\",\n"
      "      \"url\": \"{{base}}/users\",\n"
      "      \"description\": \"All users\"\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"Unnamed Request\",\n"
      "      \"method\": \"GET\",\n"
      "      \"url\": \"http://localhost\",\n"
      "      \"description\": null\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(result_text(run), expected_text);
  // The text travels escaped inside the compact answer line.
  EXPECT_NE(run.out.find(R"("text":"{\n  \"collection_name\": \"Demo\",\n  \"total_endpoints\": 2,)"),
            std::string::npos)
      << run.out;
}

TEST(McpImportPostman, EmptyCollectionText) {
  auto run = call("import_postman", R"({"collection_json":"[]"})");
  EXPECT_EQ(result_text(run),
            "{\n  \"collection_name\": \"Untitled Collection\",\n  \"total_endpoints\": 0,\n  \"endpoints\": "
            "[]\n}");
}

TEST(McpImportPostman, CollectionThatIsNotTextIsAnImportError) {
  for (std::string arguments : {R"({"collection_json":{"info":{"name":"Demo"},"item":[]}})",
                                R"({"collection_json":5})", R"({})", R"({"collection_json":"{\"item\":"})"}) {
    auto run = call("import_postman", arguments);
    const std::string prefix =
        R"({"error":{"code":-32603,"message":"Postman import error: Invalid JSON format: )";
    EXPECT_TRUE(run.out.starts_with(prefix)) << arguments << "\n" << run.out;
    EXPECT_TRUE(run.out.ends_with(R"("},"id":1,"jsonrpc":"2.0"})"
                                  "\n"))
        << run.out;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
  }
}

// ---- run_collection ----

// A variable that would grow without bound fails its request alone: the report says why, and the session
// goes on to the next message.
TEST(McpRunCollection, UnusableVariableFailsItsRequestAndServingGoesOn) {
  const std::string collection =
      R"({\"info\":{\"name\":\"C\"},\"variable\":[{\"key\":\"x\",)"
      R"(\"value\":\"{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}\"}],)"
      R"(\"item\":[{\"name\":\"bomb\",\"request\":{\"url\":\"http://127.0.0.1:9/{{x}}\"}}]})";
  // Input stays open until both are answered; the ping, answered while the run goes on, may come first.
  auto run = run_program({VELMORA_BINARY, "mcp"},
                         call_line(1, "run_collection", R"({"collection_json":")" + collection + "\"}") +
                             R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                             "\n",
                         {}, 2);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  const std::string pong = R"({"id":2,"jsonrpc":"2.0","result":{}})"
                           "\n";
  std::string first =
      run.out.starts_with(pong) ? run.out.substr(pong.size()) : run.out.substr(0, run.out.find('\n') + 1);
  auto report = ordered_json::parse(result_text({run.exit_code, first, run.err}));
  EXPECT_EQ(report["requests"][0]["error"], "variable 'x' expands past 16 MiB");
  EXPECT_EQ(report["requests"][0]["passed"], false);
  EXPECT_TRUE(run.out.starts_with(pong) || run.out.ends_with(pong)) << run.out;
}

// ---- calls stopped before their end: by the end of input, which also ends the server, and by a cancel ----

struct StoppedCase {
  const char* what;
  const char* tool;
  std::string arguments;  // "URL" stands for the server's URL
};

// Each would run for half a minute or more if nothing stopped it.
const StoppedCase stopped_cases[] = {
    {"a load test bounded by its duration", "load_test", R"({"url":"URL","duration_s":30,"rate":20})"},
    {"a request the server is slow to answer", "http_request", R"({"url":"URL","timeout_s":60})"},
    {"a collection run", "run_collection",
     R"({"collection_json":{"item":[{"request":"URL"},{"request":"URL"},{"request":"URL"},{"request":"URL"}]},)"
     R"("iterations":25})"},
};

TEST(McpStopping, EndOfInputStopsTheRunningCallUnanswered) {
  for (const auto& c : stopped_cases) {
    LoopbackServer server([&c](const auto&) {
      auto r = reply(200, "ok");
      r.delay = std::string_view(c.tool) == "http_request" ? std::chrono::seconds(30)
                                                           : std::chrono::milliseconds(300);
      return r;
    });
    // The input ends as soon as the call is written.
    auto run = run_program({VELMORA_BINARY, "mcp"},
                           call_line(1, c.tool, with_url(c.arguments, server.url("/stop"))));
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    std::size_t at_exit = server.requests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.requests().size(), at_exit) << c.what << ": nothing is sent after the server ended";
  }
}

TEST(McpStopping, CancelledCallsAreNotAnsweredAndServingGoesOn) {
  for (const auto& c : stopped_cases) {
    LoopbackServer server([](const auto&) {
      auto r = reply(200, "ok");
      r.delay = std::chrono::seconds(30);
      return r;
    });
    const std::string input =
        call_line(7, c.tool, with_url(c.arguments, server.url("/cancel"))) +
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"no longer needed"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"import_postman","arguments":{"collection_json":"[]"}}})"
        "\n";
    // Input stays open until the import is answered: only the end of input would stop that one.
    auto run = run_program({VELMORA_BINARY, "mcp"}, input, {}, 1);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_TRUE(run.out.starts_with(R"({"id":8,"jsonrpc":"2.0","result":)")) << c.what << "\n" << run.out;
    EXPECT_EQ(run.out.find(R"("id":7)"), std::string::npos) << c.what << "\n" << run.out;
  }
}

}  // namespace
}  // namespace velmora::mcp
