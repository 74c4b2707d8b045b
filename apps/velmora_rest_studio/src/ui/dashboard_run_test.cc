// POST /api/run through the real program: a small collection run against a loopback server.
#include "ui/dashboard_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::ui {
namespace {

using namespace testing;  // the dashboard's socket helpers and loopback servers
using nlohmann::ordered_json;

using DashboardRun = DashboardSuite;

const ordered_json collection = ordered_json::parse(R"({
  "info": {"name": "Mini"},
  "variable": [{"key": "base", "value": "http://127.0.0.1:9"}],
  "item": [
    {"name": "Ping", "request": {"url": "{{base}}/ping"}},
    {"name": "Items", "item": [
      {"name": "Add", "request": {"method": "POST", "url": "{{base}}/items",
                                  "body": {"mode": "raw", "raw": "{\"n\":{{n}}}", "options": {"raw": {"language": "json"}}}}},
      {"name": "Gone", "request": {"url": "{{base}}/gone"}}]}]})");

TEST_F(DashboardRun, AnswersTheJsonReport) {
  LoopbackServer target(
      [](const SeenRequest& seen) { return reply(seen.target == "/gone" ? 404 : 200, "ok"); });
  const struct {
    const char* label;
    ordered_json call;
    std::vector<std::string> targets;
    std::uint64_t failed;
  } cases[] = {
      {"collection as text, every request",
       {{"collection_json", collection.dump()}, {"variables", {{"base", target.url("")}, {"n", 1}}}},
       {"/ping", "/items", "/gone"},
       1},
      {"collection as an object, one folder twice, expected statuses",
       {{"collection_json", collection},
        {"variables", {{"base", target.url("")}, {"n", 2}}},
        {"folder", "Items"},
        {"iterations", 2},
        {"expect_status", "2xx,404"}},
       {"/items", "/gone", "/items", "/gone"},
       0},
      {"bail",
       {{"collection_json", collection},
        {"variables", {{"base", target.url("")}}},
        {"folder", {"Items"}},
        {"bail", true},
        {"expect_status", "404"}},
       {"/items"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = target.requests().size();
    std::string answer = exchange(port(), post("/api/run", c.call.dump()));
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    auto report = ordered_json::parse(body_of(answer));
    EXPECT_EQ(report["collection_name"], "Mini");
    std::vector<std::string> targets;
    for (const auto& request : report["requests"]) {
      std::string url = request["url"];
      targets.push_back(url.substr(target.url("").size()));
    }
    EXPECT_EQ(targets, c.targets);
    EXPECT_EQ(report["summary"]["failed"], c.failed);
    EXPECT_EQ(target.requests().size() - before, c.targets.size());
  }
  EXPECT_EQ(target.requests()[1].body, R"({"n":1})");
}

TEST_F(DashboardRun, RefusesBadInputsWithTheReason) {
  const struct {
    std::string body;
    std::string error;  // a piece of the answered error
  } cases[] = {
      {"{", "Invalid JSON format"},
      {"[]", "must be an object"},
      {R"({"variables":{}})", "collection_json"},
      {R"({"collection_json":"{\"item\":["})", "Invalid JSON format"},
      {R"({"collection_json":{},"folder":"Nope"})", "no folder named 'Nope'"},
      {R"({"collection_json":{},"iterations":0})", "iterations"},
      {R"({"collection_json":{},"variables":{"a":[1]}})", "variable 'a'"},
      {R"({"collection_json":{},"expect_status":"abc"})", "expect_status"},
  };
  for (const auto& c : cases) {
    std::string answer = exchange(port(), post("/api/run", c.body));
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.body << "\n" << answer;
    auto error = ordered_json::parse(body_of(answer));
    EXPECT_NE(error["error"].get<std::string>().find(c.error), std::string::npos) << c.body << " " << error;
  }
}

}  // namespace
}  // namespace velmora::ui
