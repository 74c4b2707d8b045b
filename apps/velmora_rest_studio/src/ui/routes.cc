#include "ui/routes.h"

#include <velmora/text/unicode_text.h>
#include "collection/collection.h"
#include "collection/collection_run.h"
#include "executor/executor.h"
#include "load/load.h"
#include "load/load_request.h"
#include "report/records_json.h"
#include "runtime/process_resources.h"
#include "ui/api_requests.h"

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velmora::ui {

namespace {

constexpr std::string_view invalid_json = R"({"error":"Invalid JSON"})";

// The names under which this server is reached from its own page. A browser leaves out port 80.
bool names_this_server(std::string_view authority, std::uint16_t port) {
  std::string suffix = ":" + std::to_string(port);
  for (std::string_view host : {"127.0.0.1", "localhost"}) {
    if (text::equals_ignoring_ascii_case(authority, std::string(host) + suffix)) return true;
    if (port == 80 && text::equals_ignoring_ascii_case(authority, host)) return true;
  }
  return false;
}

// Pages of other sites (and DNS names rebound to the loopback address) must not reach the API: a Host
// header, when given, names this server, and so does the Origin of an API call.
bool from_foreign_site(const RequestHead& head, std::uint16_t port) {
  for (std::string_view host : header_values(head, "host"))
    if (!names_this_server(host, port)) return true;
  if (head.method == "POST" && target_path(head).starts_with("/api/")) {
    for (std::string_view origin : header_values(head, "origin")) {
      if (!origin.starts_with("http://") || !names_this_server(origin.substr(7), port)) return true;
    }
  }
  return false;
}

// A body refused: with its reason when the reader tells it, otherwise as invalid JSON.
Answer refused_answer(const report::ArgumentRefusal& refusal) {
  if (refusal.told) return json_answer(400, json::error_object(refusal.reason));
  return json_answer(400, std::string(invalid_json));
}

asio::awaitable<Answer> execute(const ReceivedRequest& request, const http::Client& client) {
  auto call = read_execute_request(request.body);
  if (!call) co_return refused_answer(call.error());
  std::optional<std::string_view> body;
  if (call->body) body = *call->body;
  auto result = co_await executor::execute_request(client, call->method, call->url, call->headers, body,
                                                   call->transfer);
  if (!result) co_return bad_gateway_answer(result.error().message, result.error().cause);
  co_return json_answer(200, report::render(*result, json::Layout::compact));
}

asio::awaitable<Reply> load(const ReceivedRequest& request, const http::Client& client) {
  auto call = read_load_request(request.body);
  if (!call) co_return refused_answer(call.error());
  const bool progress = call->progress;
  StreamedLoad streamed;
  streamed.thresholds = std::move(call->thresholds);
  streamed.options = load::load_options(std::move(*call));
  streamed.progress = progress;
  co_return streamed;
}

// Bytes of collection text from which an import gives back at once what it held on the way; below, the
// dashboard does so once idle.
constexpr std::size_t large_collection = 1 << 20;

struct ImportReadings {
  std::expected<collection::ImportedCollection, std::string> imported;
  std::expected<collection::RunnableCollection, std::string> runnable;
};

// The import's listing and the runner's reading of one text, which goes once read.
ImportReadings read_import(std::string text) {
  if (!text::is_valid_utf8(text)) text = text::utf8_lossy(text);
  auto imported = collection::parse_postman_collection(text);
  if (!imported) return {std::move(imported), std::unexpected(std::string())};
  return {std::move(imported), collection::read_runnable_collection(text)};
}

// Each endpoint also carries what the runner sends for it, so that the page shows the runner's reading
// of the collection rather than one of its own. The answer holds the bodies of the collection's requests
// again, so the request's body is let go first.
Answer import(ReceivedRequest& request) {
  const bool large = request.body.size() >= large_collection;
  auto [imported, runnable] = read_import(std::move(request.body));
  if (!imported) return json_answer(400, json::error_object(imported.error()));
  // Both readings walk the document alike, so the runner's requests line up with the endpoints; only a
  // top level that is not an object is refused there, and it lists no endpoints.
  std::vector<collection::SentRequest> resolved;
  if (runnable) resolved = collection::first_sends(std::move(*runnable));
  // The answer is as large as the collection's bodies: what held them on the way (the document, the
  // runner's reading, then the resolved requests) goes back to the system before the next step.
  if (large) runtime::release_free_memory();
  std::string answer = report::render_for_dashboard(*imported, std::move(resolved));
  if (large) runtime::release_free_memory();
  return json_answer(200, std::move(answer));
}

// The whole run is answered at once; requests of the collection go out one after another.
asio::awaitable<Answer> run(const ReceivedRequest& request, const http::Client& client) {
  auto call = read_run_request(text::utf8_lossy(request.body));
  if (!call) co_return json_answer(400, json::error_object(call.error()));
  auto runnable = collection::read_runnable_collection(call->collection_text);
  if (!runnable) co_return json_answer(400, json::error_object(runnable.error()));
  auto report = co_await collection::run_collection(client, *runnable, call->settings);
  if (!report) co_return json_answer(400, json::error_object(report.error()));
  co_return json_answer(200, report::render(*report, json::Layout::compact));
}

}  // namespace

asio::awaitable<Reply> answer_request(ReceivedRequest& request, const http::Client& client,
                                      std::uint16_t bound_port) {
  const RequestHead& head = request.head;
  std::string_view path = target_path(head);

  if (from_foreign_site(head, bound_port)) co_return forbidden_answer(path.starts_with("/api/"));
  if (head.target.empty()) co_return bad_request_answer();
  if (path == "/" || path == "/index.html") co_return page_answer();
  if (head.method == "POST") {
    if (path == "/api/execute") co_return co_await execute(request, client);
    if (path == "/api/load") co_return co_await load(request, client);
    if (path == "/api/import") co_return import(request);
    if (path == "/api/run") co_return co_await run(request, client);
  }
  co_return not_found_answer();
}

}  // namespace velmora::ui
