#include "collection/collection_run.h"
#include "collection/request_building.h"
#include "executor/executor.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace velmora::collection {

namespace {

bool interrupted(const RunSettings& settings) {
  return settings.transfer.interrupt != nullptr && settings.transfer.interrupt->load();
}

asio::awaitable<void> pause(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// The run's cookie jar: a file libcurl reads before each request and writes after it, so that a cookie a
// response sets goes with the run's later requests, as in one Newman run; removed with the run.
struct CookieJar {
  std::string path;
  CookieJar() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-cookies-XXXXXX").string();
    int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) return;  // without a jar, each request stands alone
    ::close(descriptor);
    path = std::move(pattern);
  }
  ~CookieJar() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
};

}  // namespace

SentRequest sent_form(BuiltRequest& built) {
  SentRequest sent{std::move(built.method), std::move(built.url), {}, std::move(built.body)};
  for (KeyValue& header : built.headers) sent.headers[header.key] = std::move(header.value);
  return sent;
}

VariableMap iteration_variables(const RunnableCollection& collection, const RunSettings& settings,
                                std::uint64_t iteration) {
  VariableMap variables = merge_variables({&settings.globals, &collection.variables, &settings.environment});
  // More iterations than rows: the last row goes on being used, as in Newman.
  if (!settings.iteration_data.empty())
    overlay(variables,
            settings.iteration_data[std::min<std::size_t>(iteration, settings.iteration_data.size() - 1)]);
  overlay(variables, merge_variables({&settings.overrides}));
  return variables;
}

RunSummary summarize_run(const std::vector<RequestOutcome>& requests) {
  RunSummary summary;
  summary.requests = requests.size();
  std::uint64_t answered = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const RequestOutcome& outcome = requests[i];
    ++(outcome.passed ? summary.passed : summary.failed);
    if (!outcome.response) continue;
    ++answered;
    summary.total_latency_ms += outcome.response->latency_ms;
    if (!summary.slowest || outcome.response->latency_ms > requests[*summary.slowest].response->latency_ms)
      summary.slowest = i;
  }
  if (answered > 0) summary.average_latency_ms = summary.total_latency_ms / static_cast<double>(answered);
  return summary;
}

asio::awaitable<std::expected<RunReport, std::string>> run_collection(const executor::HttpClient& client,
                                                                      const RunnableCollection& collection,
                                                                      const RunSettings& settings,
                                                                      const RunObserver& observer) {
  auto selected = select_requests(collection, settings.folders);
  if (!selected) co_return std::unexpected(selected.error());
  std::uint64_t iterations =
      settings.iterations.value_or(std::max<std::uint64_t>(1, settings.iteration_data.size()));
  if (iterations == 0) co_return std::unexpected(std::string("the number of iterations must be at least 1"));

  // The URLs are built as the desktop app sends them, dot segments included.
  http::TransferSettings transfer = settings.transfer;
  transfer.path_as_is = true;
  CookieJar jar;
  if (!jar.path.empty() && transfer.cookies.file.empty() && transfer.cookies.jar.empty())
    transfer.cookies.file = transfer.cookies.jar = jar.path;
  if (observer.on_start) observer.on_start(selected->size(), iterations);
  RunReport report;
  report.collection_name = collection.name;
  report.iterations = iterations;
  bool first = true;
  for (std::uint64_t iteration = 0; iteration < iterations && !report.bailed && !interrupted(settings);
       ++iteration) {
    VariableMap variables = iteration_variables(collection, settings, iteration);
    for (const RunRequest* request : *selected) {
      // An interrupted run stops before its next request; the one in flight ends by the same flag.
      if (interrupted(settings)) break;
      if (!first && settings.delay.count() > 0) co_await pause(settings.delay);
      first = false;
      std::set<std::string> unresolved;
      auto built = build_request(*request, variables, unresolved, settings.files);
      for (const std::string& name : unresolved) {
        if (std::ranges::find(report.unresolved_variables, name) != report.unresolved_variables.end())
          continue;
        report.unresolved_variables.push_back(name);
        if (observer.on_unresolved) observer.on_unresolved(name);
      }

      RequestOutcome outcome{.iteration = iteration + 1,
                             .folder_path = request->folder_path,
                             .name = request->name,
                             .method = request->method,
                             .url = typed_url(*request),
                             .response = {},
                             .error = {},
                             .passed = false,
                             .skipped = {},
                             .scripts_not_run = request->scripts};
      if (!built) {
        // Not sent; the run goes on with the next request.
        outcome.error = built.error();
      } else {
        outcome.skipped = std::move(built->skipped);
        SentRequest sent = sent_form(*built);
        std::optional<std::string_view> body;
        if (sent.body) body = *sent.body;
        // These methods carry a body by their meaning; without one, a Content-Length: 0 says so.
        if (!body && (sent.method == "POST" || sent.method == "PUT" || sent.method == "PATCH")) body = "";
        http::TransferSettings this_transfer = transfer;
        this_transfer.credentials = std::move(built->credentials);
        auto result = co_await executor::execute_request(client, sent.method, sent.url, sent.headers, body,
                                                         this_transfer);
        outcome.method = std::move(sent.method);
        outcome.url = std::move(sent.url);
        if (result) {
          outcome.passed = settings.status_check.passes(result->status);
          outcome.response = std::move(*result);
          // The report keeps the figures, not the bodies.
          outcome.response->response_body.clear();
          outcome.response->response_headers.clear();
          outcome.response->response_header_lines.clear();
          outcome.response->raw_body.reset();
        } else {
          outcome.error = result.error().message;
        }
      }
      report.requests.push_back(std::move(outcome));
      if (observer.on_request) observer.on_request(report.requests.back());
      if (settings.bail && !report.requests.back().passed) {
        report.bailed = true;
        break;
      }
    }
  }
  report.summary = summarize_run(report.requests);
  co_return report;
}

std::vector<SentRequest> first_sends(RunnableCollection collection) {
  VariableMap variables = iteration_variables(collection, RunSettings{}, 0);
  std::vector<SentRequest> sends;
  sends.reserve(collection.requests.size());
  for (RunRequest& request : collection.requests) {
    std::set<std::string> unresolved;
    auto built = build_request(request, variables, unresolved);
    RunBody released = std::move(request.body);  // in the built request now; freed at the end of the step
    // One whose variables cannot be resolved within the bounds shows as typed.
    sends.push_back(built ? sent_form(*built) : SentRequest{request.method, typed_url(request), {}, {}});
  }
  return sends;
}

}  // namespace velmora::collection
