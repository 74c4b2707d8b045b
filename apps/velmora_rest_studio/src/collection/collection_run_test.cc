// Runs of the shop fixture against a loopback server that records what it receives.
#include "collection/collection_run.h"
#include "collection/run_sources.h"
#include "executor/executor.h"
#include "runtime/runtime.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmora::collection {
namespace {

using velmora::testing::LoopbackServer;
using velmora::testing::reply;
using velmora::testing::SeenRequest;

std::string fixture(std::string_view name) {
  // Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
  // empty text.
  std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/run/" + std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const RunnableCollection& shop() {
  // Parsed once and shared by the tests, which only read it; value() throws if the fixture cannot
  // be read as a collection.
  static const RunnableCollection collection =
      read_runnable_collection(fixture("shop.postman_collection.json")).value();
  return collection;
}

std::expected<RunReport, std::string> run(const RunSettings& settings, const RunObserver& observer = {}) {
  // The client is shared by all calls. block_on returns when the run has ended, so the references
  // handed to the coroutine stay valid throughout.
  static executor::HttpClient client = executor::build_http_client();
  return runtime::block_on(run_collection(client, shop(), settings, observer));
}

// Every path answers 200 but /orders/broken, which answers 500.
LoopbackServer shop_server() {
  return LoopbackServer([](const SeenRequest& seen) {
    // The target is compared whole, query included, so only the bare path gets the 500.
    return seen.target == "/orders/broken" ? reply(500, "no") : reply(200, "fine");
  });
}

RunSettings against(const LoopbackServer& server) {
  RunSettings settings;
  // Overrides are the strongest source: whatever the other sources say of `base`, the requests go
  // to this server.
  settings.overrides = {{"base", "http://127.0.0.1:" + std::to_string(server.port())}};
  settings.environment = read_environment(fixture("shop.postman_environment.json")).value();
  return settings;
}

TEST(CollectionRun, SendsWhatTheCollectionSays) {
  auto server = shop_server();
  // One list for all three callbacks, so the comparison below checks their order as well as their
  // content.
  std::vector<std::string> told;
  RunObserver observer{
      .on_start = [&](std::size_t n,
                      std::uint64_t i) { told.push_back(std::to_string(n) + "x" + std::to_string(i)); },
      .on_request = [&](const RequestOutcome& o) { told.push_back(o.name); },
      .on_unresolved = [&](const std::string& name) { told.push_back("?" + name); }};
  auto report = run(against(server), observer);
  ASSERT_TRUE(report.has_value()) << report.error();
  // The size comes first, as 5 requests x 1 iteration, then the names in document order. The lack
  // of a "?" entry shows that each variable was resolved.
  EXPECT_EQ(told, (std::vector<std::string>{"5x1", "Health", "List users", "Create user", "Search orders",
                                            "Broken order"}));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method + " " + seen[0].target, "GET /health");
  EXPECT_EQ(seen[0].value("authorization"), "Bearer env-token");
  EXPECT_EQ(seen[1].target, "/users?page=1");
  EXPECT_EQ(seen[1].value("accept"), "application/json");
  EXPECT_FALSE(seen[1].has("x-debug"));
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].value("authorization"), "Basic cm9vdDpzZWNyZXQ=");  // root:secret
  EXPECT_EQ(seen[2].value("content-type"), "application/json");
  EXPECT_EQ(seen[2].body, R"({"name":"ann"})");
  // Here the API key travels in the query, and the request carries no Authorization header.
  EXPECT_EQ(seen[3].target, "/orders/search?api_key=k-ann");
  EXPECT_FALSE(seen[3].has("authorization"));
  EXPECT_EQ(seen[3].value("content-type"), "application/x-www-form-urlencoded");
  // The value is "open & paid": the & has to be encoded, or it would start a second form field.
  EXPECT_EQ(seen[3].body, "status=open%20%26%20paid");

  const RunSummary& s = report->summary;
  EXPECT_EQ(s.requests, 5u);
  EXPECT_EQ(s.passed, 4u);
  EXPECT_EQ(s.failed, 1u);
  // Only its presence is checked, since latencies vary between runs.
  ASSERT_TRUE(s.slowest.has_value());
  EXPECT_FALSE(report->requests[4].passed);
  EXPECT_EQ(report->requests[4].response->status, 500);
  // The settings ask for no scripts, so the outcome names the one left out.
  EXPECT_EQ(report->requests[1].scripts_not_run, (std::vector<std::string>{"test"}));
  // The path runs from the outermost folder inward.
  EXPECT_EQ(report->requests[2].folder_path, (std::vector<std::string>{"Users", "Admin"}));
  EXPECT_TRUE(report->unresolved_variables.empty());
}

TEST(CollectionRun, SelectionIterationsAndBail) {
  auto server = shop_server();
  const auto csv = read_iteration_data(fixture("users.csv")).value();
  const auto rows = read_iteration_data(fixture("users.json")).value();
  struct Case {
    const char* label;
    std::vector<std::string> folders;
    // Left empty, the run takes one iteration for each data row, or a single one without rows.
    std::optional<std::uint64_t> iterations;
    std::vector<VariableMap> data;
    // A null keeps the status check the settings have by default.
    const char* expect_status;
    bool bail;
    std::vector<std::string> sent;  // "iteration:target"
    // Counts over all iterations together, not for each one.
    std::uint64_t failed;
  };
  // The counts follow from /orders/broken answering 500. Two csv rows over the Orders folder send
  // 2 x 2 = 4 requests, of which one fails in each iteration, so 2. With "500" expected the
  // verdicts swap: the broken order passes and the search, answered 200, fails, again 1. The bail
  // case asks for 2 iterations, yet stops after 5 of its 10 requests. The second csv row carries a
  // comma and a space inside its value, which arrive as %2C%20.
  const Case cases[] = {
      {"one folder",
       {"Orders"},
       {},
       {},
       nullptr,
       false,
       {"1:/orders/search?api_key=k-ann", "1:/orders/broken"},
       1},
      {"nested folders come along", {"Users"}, {}, {}, nullptr, false, {"1:/users?page=1", "1:/users"}, 0},
      {"folder at depth", {"Admin"}, {}, {}, nullptr, false, {"1:/users"}, 0},
      {"a request by its name",
       {"Broken order", "Health"},
       {},
       {},
       nullptr,
       false,
       {"1:/health", "1:/orders/broken"},
       1},
      {"several folders keep document order",
       {"Orders", "Admin"},
       {},
       {},
       nullptr,
       false,
       {"1:/users", "1:/orders/search?api_key=k-ann", "1:/orders/broken"},
       1},
      {"iterations", {"Admin"}, 3, {}, nullptr, false, {"1:/users", "2:/users", "3:/users"}, 0},
      {"csv rows",
       {"Orders"},
       {},
       csv,
       nullptr,
       false,
       {"1:/orders/search?api_key=k-bob", "1:/orders/broken", "2:/orders/search?api_key=k-carl%2C%20jr",
        "2:/orders/broken"},
       2},
      {"json rows, reused past their end",
       {"Admin"},
       3,
       rows,
       nullptr,
       false,
       {"1:/users", "2:/users", "3:/users"},
       0},
      {"bail stops at the first failure",
       {},
       2,
       {},
       "2xx",
       true,
       {"1:/health", "1:/users?page=1", "1:/users", "1:/orders/search?api_key=k-ann", "1:/orders/broken"},
       1},
      {"expected statuses decide",
       {"Orders"},
       {},
       {},
       "500",
       false,
       {"1:/orders/search?api_key=k-ann", "1:/orders/broken"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunSettings settings = against(server);
    settings.folders = c.folders;
    settings.iterations = c.iterations;
    settings.iteration_data = c.data;
    settings.bail = c.bail;
    if (c.expect_status != nullptr) settings.status_check = read_status_check(c.expect_status).value();
    // The server keeps what it has seen from earlier cases, so only the difference belongs to this
    // one.
    const std::size_t before = server.requests().size();
    auto report = run(settings);
    ASSERT_TRUE(report.has_value()) << report.error();
    std::vector<std::string> sent;
    for (const RequestOutcome& o : report->requests) {
      std::string target = o.url.substr(o.url.find('/', 8));
      sent.push_back(std::to_string(o.iteration) + ":" + target);
    }
    EXPECT_EQ(sent, c.sent);
    // Compares with what the server received, so an outcome reported without a request being sent
    // would show.
    EXPECT_EQ(server.requests().size() - before, c.sent.size());
    EXPECT_EQ(report->summary.failed, c.failed);
    // The flag needs both the setting and a failure; a failure alone leaves it false.
    EXPECT_EQ(report->bailed, c.bail && c.failed > 0);
  }
}

TEST(CollectionRun, DataRowsSetVariablesPerIteration) {
  auto server = shop_server();
  RunSettings settings = against(server);
  settings.folders = {"Admin"};
  // No iteration count is set, so the file's two rows give the two iterations expected below.
  settings.iteration_data = read_iteration_data(fixture("users.json")).value();
  ASSERT_TRUE(run(settings).has_value());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The row's user replaces the "ann" that the same request sends when no data is given.
  EXPECT_EQ(seen[0].body, R"({"name":"dora"})");
  EXPECT_EQ(seen[1].body, R"({"name":"ed"})");
}

// Past the last row the last row goes on being used; a row overrides the environment, globals are the
// weakest of all.
TEST(CollectionRun, TheLastRowIsReusedAndSourcesLayer) {
  auto server = shop_server();
  RunSettings settings = against(server);
  settings.folders = {"Admin"};
  // One more than there are rows: the row indexes are 0, 1 and 1.
  settings.iterations = 3;
  settings.iteration_data = read_iteration_data(fixture("users.json")).value();
  // Two of these names also occur in stronger sources and must lose: `user` to the data row,
  // `password` to the environment. The third occurs only here and must come through.
  settings.globals = {{"user", "global"}, {"password", "global"}, {"only_global", "g"}};
  ASSERT_TRUE(run(settings).has_value());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, R"({"name":"dora"})");
  EXPECT_EQ(seen[1].body, R"({"name":"ed"})");
  EXPECT_EQ(seen[2].body, R"({"name":"ed"})");
  // The environment's password wins over the global one.
  EXPECT_EQ(seen[0].value("authorization"), "Basic cm9vdDpzZWNyZXQ=");
  // Asked of the variable map directly, without a run; iteration 0 is the first row.
  EXPECT_EQ(iteration_variables(shop(), settings, 0).at("only_global"), "g");
  EXPECT_EQ(iteration_variables(shop(), settings, 0).at("user"), "dora");
}

TEST(CollectionRun, RefusedBeforeSending) {
  auto server = shop_server();
  RunSettings unknown = against(server);
  // The first folder exists, so this shows that one unknown name refuses the whole run, not just
  // its own part.
  unknown.folders = {"Orders", "Nope"};
  EXPECT_EQ(run(unknown).error(), "no folder named 'Nope' in the collection");
  RunSettings zero = against(server);
  zero.iterations = 0;
  EXPECT_FALSE(run(zero).has_value());
  // Covers both runs: the checks come before the first request, so nothing reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(CollectionRun, TransportFailuresAndUnresolvedVariables) {
  RunSettings settings;
  // Nothing listens on this port, so the connection fails and no response comes.
  settings.overrides = {{"base", "http://127.0.0.1:" + std::to_string(velmora::testing::unused_port())}};
  settings.folders = {"Admin"};
  // With two requests the pause runs once, between them.
  settings.delay = std::chrono::milliseconds(1);
  // Both iterations must run: without bail a transport failure does not stop the run.
  settings.iterations = 2;
  std::vector<std::string> unresolved;
  auto report = run(settings, {.on_start = {}, .on_request = {}, .on_unresolved = [&](const std::string& n) {
                                 unresolved.push_back(n);
                               }});
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->requests.size(), 2u);
  for (const RequestOutcome& o : report->requests) {
    EXPECT_FALSE(o.passed);
    // No response at all, as opposed to one with a bad status, and so the reason stands in
    // `error`.
    EXPECT_FALSE(o.response.has_value());
    EXPECT_TRUE(o.error.starts_with("HTTP Connection Error: error sending request")) << o.error;
  }
  EXPECT_EQ(report->summary.failed, 2u);
  // With no answered request there is none to call the slowest.
  EXPECT_FALSE(report->summary.slowest.has_value());
  // Told once per name, though both iterations meet it.
  EXPECT_EQ(unresolved, (std::vector<std::string>{"password"}));
  // The report and the observer must agree on the names and their order.
  EXPECT_EQ(report->unresolved_variables, unresolved);
}

// Methods go out as typed, upper-cased; an empty one is a GET; one that is not a token fails unsent.
TEST(CollectionRun, MethodsAsTyped) {
  LoopbackServer server([](const SeenRequest&) { return reply(200, "fine"); });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/m";
  std::string items;
  // Builds one item for each method, with the method as its name too; the comma goes before each
  // item but the first.
  for (std::string method : {"purge", "PROPFIND", "x-flush", "", "GET X"})
    items += std::string(items.empty() ? "" : ",") + R"({"name":")" + method + R"(","request":{"method":")" +
             method + R"(","url":")" + url + R"("}})";
  auto collection = read_runnable_collection(R"({"info":{"name":"m"},"item":[)" + items + "]}");
  ASSERT_TRUE(collection.has_value()) << collection.error();
  static executor::HttpClient client = executor::build_http_client();
  auto report = runtime::block_on(run_collection(client, *collection, RunSettings{}));
  ASSERT_TRUE(report.has_value()) << report.error();
  ASSERT_EQ(report->requests.size(), 5u);
  std::vector<std::string> methods;
  for (const RequestOutcome& o : report->requests) methods.push_back(o.method);
  // All five are reported, the one with the space included, although that one is not sent.
  EXPECT_EQ(methods, (std::vector<std::string>{"PURGE", "PROPFIND", "X-FLUSH", "GET", "GET X"}));
  EXPECT_EQ(report->requests[4].error, "HTTP Connection Error: invalid method 'GET X'");
  std::vector<std::string> sent;
  for (const SeenRequest& seen : server.requests()) sent.push_back(seen.method);
  // Four arrive for five outcomes: the malformed method is refused before it reaches the server.
  EXPECT_EQ(sent, (std::vector<std::string>{"PURGE", "PROPFIND", "X-FLUSH", "GET"}));
}

// A request whose variables cannot be resolved within the bounds fails alone, unsent; a cycle is sent as
// typed (its braces encoded, as in any path) and reported.
TEST(CollectionRun, UnusableVariablesFailTheirRequestOnly) {
  auto server = shop_server();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // Each replacement of x puts eight references to x in place of one, so the text only grows,
  // while a and b merely name each other and never reach a value.
  auto collection = read_runnable_collection(R"({"info":{"name":"C"},"variable":[
      {"key":"x","value":"{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}"},
      {"key":"a","value":"{{b}}"},{"key":"b","value":"{{a}}"}],"item":[
      {"name":"bomb","request":{"url":")" + base +
                                             R"(/{{x}}"}},
      {"name":"cycle","request":{"url":")" + base +
                                             R"(/c/{{a}}"}}]})");
  ASSERT_TRUE(collection.has_value());
  static executor::HttpClient client = executor::build_http_client();
  auto report = runtime::block_on(run_collection(client, *collection, {}));
  ASSERT_TRUE(report.has_value()) << report.error();
  ASSERT_EQ(report->requests.size(), 2u);
  const RequestOutcome& bomb = report->requests[0];
  EXPECT_FALSE(bomb.passed);
  EXPECT_FALSE(bomb.response.has_value());
  EXPECT_EQ(bomb.error, "variable 'x' expands past 16 MiB");
  // The build failed, so the outcome keeps the URL as typed, its braces not encoded.
  EXPECT_EQ(bomb.url, base + "/{{x}}");
  ASSERT_TRUE(report->requests[1].response.has_value());
  EXPECT_EQ(report->requests[1].response->status, 200);
  auto seen = server.requests();
  // Only the cycle was sent; the request before it failed without stopping the run.
  ASSERT_EQ(seen.size(), 1u);
  // %7B and %7D are the braces of {{a}}, which stayed in the path.
  EXPECT_EQ(seen[0].target, "/c/%7B%7Ba%7D%7D");
  // Only the name left in the text is reported: b was met on the way round the cycle, and x failed
  // by its size and does not count as unresolved.
  EXPECT_EQ(report->unresolved_variables, (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace velmora::collection
