/*
 * Runs the selected requests of a collection one at a time, iteration after iteration. For each,
 * the pre-request scripts run first, then the request is built with the variables of that moment,
 * sent, shown to the test scripts and judged; its outcome goes to the report and the observer. The
 * variable scopes, the cookie jar and the script engine are shared by the whole run, so a request
 * can depend on what earlier ones left behind. Scripts run on a thread of their own while the
 * run's coroutine waits for them.
 */
#include "collection/collection_run.h"
#include "collection/request_building.h"
#include "collection/script_steps.h"
#include "executor/executor.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace velmora::collection {

namespace {

// The run's cookie jar: a file libcurl reads before each request and writes after it, so that a cookie a
// response sets goes with the run's later requests, as in one Newman run; removed with the run.
struct CookieJar {
  // Empty when no file could be made; the destructor then has nothing to remove.
  std::string path;
  CookieJar() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-cookies-XXXXXX").string();
    // Creates the file under a unique name and writes that name over the X's in place. Only the
    // path is needed afterwards, so the descriptor is closed at once.
    int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) return;  // without a jar, each request stands alone
    ::close(descriptor);
    path = std::move(pattern);
  }
  ~CookieJar() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
  // A copy would remove the file while the first owner still uses it.
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
};

// Without a flag in the settings a run cannot be interrupted.
bool interrupted(const RunSettings& settings) {
  return settings.transfer.interrupt != nullptr && settings.transfer.interrupt->load();
}

// Waits on a timer, so the executor's thread stays free for other work during the delay.
asio::awaitable<void> pause(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// The iteration's data row. More iterations than rows: the last row goes on being used, as in Newman.
VariableMap data_row(const RunSettings& settings, std::uint64_t iteration) {
  if (settings.iteration_data.empty()) return {};
  // The index stops at the last row: with 2 rows, iterations 0, 1, 2 use rows 0, 1, 1.
  return settings.iteration_data[std::min<std::size_t>(iteration, settings.iteration_data.size() - 1)];
}

// The view points into `sent` when there is a body, so `sent` must stay alive until the transfer
// has ended.
std::optional<std::string_view> sent_body(const SentRequest& sent) {
  if (sent.body) return *sent.body;
  // These methods carry a body by their meaning; without one, a Content-Length: 0 says so.
  if (sent.method == "POST" || sent.method == "PUT" || sent.method == "PATCH") return "";
  return std::nullopt;
}

}  // namespace

// Takes the method, URL, headers and body only. The credentials and the skipped parts stay in
// `built`, and the callers here move those out on their own.
SentRequest sent_form(BuiltRequest& built) {
  SentRequest sent{std::move(built.method), std::move(built.url), {}, std::move(built.body)};
  for (KeyValue& header : built.headers) sent.headers[header.key] = std::move(header.value);
  return sent;
}

VariableMap iteration_variables(const RunnableCollection& collection, const RunSettings& settings,
                                std::uint64_t iteration) {
  RunScopes scopes = first_scopes(collection, settings);
  scopes.data = data_row(settings, iteration);
  return resolved_variables(scopes);
}

RunSummary summarize_run(const std::vector<RequestOutcome>& requests) {
  RunSummary summary;
  summary.requests = requests.size();
  std::uint64_t answered = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const RequestOutcome& outcome = requests[i];
    // A request without a response still counts as passed or failed; only the latency figures
    // leave it out.
    ++(outcome.passed ? summary.passed : summary.failed);
    if (!outcome.response) continue;
    ++answered;
    summary.total_latency_ms += outcome.response->latency_ms;
    // The strict comparison keeps the first of equally slow requests. `slowest` only ever holds
    // the index of an outcome with a response, so reading that response is valid.
    if (!summary.slowest || outcome.response->latency_ms > requests[*summary.slowest].response->latency_ms)
      summary.slowest = i;
  }
  for (const RequestOutcome& outcome : requests) {
    summary.assertions += outcome.assertions.size();
    summary.assertions_failed += static_cast<std::uint64_t>(
        std::ranges::count_if(outcome.assertions, [](const script::Assertion& a) { return !a.passed; }));
  }
  // Divides by the answered requests: 10 ms, 30 ms and one failure average 20 ms. With no answer
  // at all the average stays 0.
  if (answered > 0) summary.average_latency_ms = summary.total_latency_ms / static_cast<double>(answered);
  return summary;
}

namespace {

// The script engine of a run and the thread its scripts run on, so that a script waiting for
// pm.sendRequest holds that thread and none of the pool's.
struct ScriptHost {
  asio::thread_pool thread{1};
  std::unique_ptr<script::Engine> engine;

  explicit ScriptHost(script::EngineLimits limits) : engine(std::make_unique<script::Engine>(limits)) {}
  // Posting the reset and then joining makes the destructor wait until the engine is gone, before
  // the members themselves are destroyed.
  ~ScriptHost() {
    // The engine goes on the thread that used it.
    asio::post(thread, [this] { engine.reset(); });
    thread.join();
  }
};

// The run is taken by value so that the coroutine's frame owns it on the script thread. The engine
// is a reference and has to outlive the await; the host in run_collection sees to that.
asio::awaitable<script::ScriptOutcome> run_there(script::Engine& engine, script::ScriptRun run) {
  co_return script::run_script(engine, run);
}

// Takes the script's request and the settings by value: the credentials set below stay with this
// one transfer, while the cookie files named in the settings are the run's own. A failure to build
// or to send reaches the script as an error text.
asio::awaitable<std::expected<script::ScriptResponse, std::string>> send_for_script(
    const executor::HttpClient& client, script::ScriptRequest asked, http::TransferSettings transfer) {
  std::set<std::string> ignored;  // pm.sendRequest resolves no variables
  auto built = build_request(request_to_send(asked), {}, ignored);
  if (!built) co_return std::unexpected(built.error());
  transfer.credentials = std::move(built->credentials);
  SentRequest sent = sent_form(*built);
  std::optional<std::string_view> body = sent_body(sent);
  auto result =
      co_await executor::execute_request(client, sent.method, sent.url, sent.headers, body, transfer);
  if (!result) co_return std::unexpected(result.error().message);
  co_return script_response(*result);
}

std::expected<std::string, std::string> substitute_for_script(std::string_view text,
                                                              const script::Variables& resolved) {
  VariableMap variables;
  // Of two variables with the same key the later one wins.
  for (const script::Variable& variable : resolved) variables[variable.key] = variable.value;
  std::set<std::string> unresolved;
  // Each call starts with a full budget, and names it cannot resolve do not enter the run's
  // report.
  std::size_t budget = max_expansion_per_request;
  return substitute(text, variables, unresolved, budget);
}

// What one request's scripts decided beside its outcome.
struct ScriptChoices {
  // The outer optional says whether a script chose at all; an empty inner one means that the
  // iteration ends here.
  std::optional<std::optional<std::string>> next_request;
  bool skip = false;
};

// Called after the pre-request scripts and again after the tests, so it appends. A later choice of
// the next request replaces an earlier one, a call without a choice keeps it, and a skip once
// asked for stays.
void take_outcome(RequestOutcome& outcome, ScriptChoices& choices, script::ScriptOutcome&& ran) {
  std::ranges::move(ran.assertions, std::back_inserter(outcome.assertions));
  std::ranges::move(ran.errors, std::back_inserter(outcome.script_errors));
  std::ranges::move(ran.console, std::back_inserter(outcome.console));
  if (ran.next_request) choices.next_request = std::move(ran.next_request);
  choices.skip |= ran.skip_request;
}

// Holds when there are no assertions, but a script that failed makes it false even if each
// assertion passed.
bool assertions_hold(const RequestOutcome& outcome) {
  return outcome.script_errors.empty() &&
         std::ranges::all_of(outcome.assertions, [](const script::Assertion& a) { return a.passed; });
}

// Where the run goes after request `index`: the next one, the one a script named, or the iteration's end.
std::size_t next_index(const std::vector<const RunRequest*>& selected, std::size_t index,
                       const ScriptChoices& choices) {
  if (!choices.next_request) return index + 1;
  if (!*choices.next_request) return selected.size();
  // Finds the first selected request of that name, which may lie before the current one. An
  // unknown name gives the end position, so the iteration ends just as with an empty choice.
  auto named =
      std::ranges::find_if(selected, [&](const RunRequest* r) { return r->name == **choices.next_request; });
  return static_cast<std::size_t>(named - selected.begin());
}

}  // namespace

asio::awaitable<std::expected<RunReport, std::string>> run_collection(const executor::HttpClient& client,
                                                                      const RunnableCollection& collection,
                                                                      const RunSettings& settings,
                                                                      const RunObserver& observer) {
  auto selected = select_requests(collection, settings.folders);
  if (!selected) co_return std::unexpected(selected.error());
  // A count given explicitly wins over the number of rows. Otherwise each row gets one iteration,
  // and no rows mean one, so only an explicit 0 is refused below.
  std::uint64_t iterations =
      settings.iterations.value_or(std::max<std::uint64_t>(1, settings.iteration_data.size()));
  if (iterations == 0) co_return std::unexpected(std::string("the number of iterations must be at least 1"));

  // The URLs are built as the desktop app sends them, dot segments included.
  http::TransferSettings transfer = settings.transfer;
  transfer.path_as_is = true;
  // Declared in the coroutine's frame before the script host, so the file outlasts each transfer a
  // script may start.
  CookieJar jar;
  // A cookie file or jar in the settings takes the place of the run's own.
  if (!jar.path.empty() && transfer.cookies.file.empty() && transfer.cookies.jar.empty())
    transfer.cookies.file = transfer.cookies.jar = jar.path;
  if (observer.on_start) observer.on_start(selected->size(), iterations);
  RunReport report;
  report.collection_name = collection.name;
  report.iterations = iterations;
  // True only when script limits are set and a selected request has script sources, so
  // `*settings.scripts` may be read wherever this holds.
  report.scripts_ran =
      settings.scripts.has_value() &&
      std::ranges::any_of(*selected, [](const RunRequest* r) { return !r->script_sources.empty(); });
  std::unique_ptr<ScriptHost> host;
  auto here = co_await asio::this_coro::executor;
  // Prepares the scripts of one event without running them; nothing comes back when there is
  // nothing to run. `response` is null before sending. The script sees the iteration counted from
  // 0, whereas the outcomes count from 1.
  auto run_scripts = [&](const RunRequest& request, std::string_view event, script::ScriptRequest shown,
                         const executor::ExecutionResult* response, RunScopes& scopes,
                         std::uint64_t iteration) -> std::optional<script::ScriptRun> {
    auto sources = script_sources(request, event);
    if (!report.scripts_ran || sources.empty()) return std::nullopt;
    // The thread and engine start with the first script that runs and serve the rest of the run.
    if (!host) host = std::make_unique<ScriptHost>(*settings.scripts);
    script::ScriptRun run{.event = std::string(event),
                          .sources = std::move(sources),
                          .request = std::move(shown),
                          .response = {},
                          .scopes = script_scopes(scopes),
                          .info = {request.name, request.id, iteration, iterations},
                          .send_request = {},
                          .substitute = substitute_for_script};
    if (response != nullptr) run.response = script_response(*response);
    // Blocks the script's thread until the transfer, which runs on the run's executor, has ended.
    // Called from that executor's only thread it would wait for itself. The references stay valid
    // because run_collection is suspended meanwhile.
    run.send_request = [&client, here, &transfer](const script::ScriptRequest& asked) {
      return asio::co_spawn(here, send_for_script(client, asked, transfer), asio::use_future).get();
    };
    return run;
  };

  // Scripts' changes to the scopes last for the whole run; only the data row changes with the iteration.
  RunScopes scopes = first_scopes(collection, settings);
  bool first = true;
  for (std::uint64_t iteration = 0; iteration < iterations && !report.bailed && !interrupted(settings);
       ++iteration) {
    scopes.data = data_row(settings, iteration);
    for (std::size_t index = 0; index < selected->size();) {
      // An interrupted run stops before its next request; the one in flight ends by the same flag.
      if (interrupted(settings)) break;
      const RunRequest* request = (*selected)[index];
      // The delay separates any two requests, also across iterations, but never precedes the first
      // one.
      if (!first && settings.delay.count() > 0) co_await pause(settings.delay);
      first = false;
      // Local variables live for one request: they pass from its pre-request script to its tests,
      // then go.
      scopes.local.clear();
      RequestOutcome outcome{
          .iteration = iteration + 1,
          .folder_path = request->folder_path,
          .name = request->name,
          .method = {},
          .url = {},
          .response = {},
          .error = {},
          .passed = false,
          .skipped = {},
          .scripts_not_run = report.scripts_ran ? std::vector<std::string>{} : request->scripts,
          .assertions = {},
          .script_errors = {},
          .console = {}};
      ScriptChoices choices;
      // Holds the request as a script rewrote it; declared out here because `to_build` may point
      // to it until the request is built.
      RunRequest changed;
      const RunRequest* to_build = request;
      script::ScriptRequest written = written_request(*request);
      if (auto run = run_scripts(*request, "prerequest", written, nullptr, scopes, iteration)) {
        script::ScriptOutcome ran = co_await asio::co_spawn(
            host->thread, run_there(*host->engine, std::move(*run)), asio::use_awaitable);
        // Taken over before the build below, so that variables the script has just set apply to
        // this very request.
        take_scopes(scopes, ran.scopes);
        if (ran.request) {
          changed = changed_request(*request, written, *ran.request);
          to_build = &changed;
        }
        take_outcome(outcome, choices, std::move(ran));
      }

      std::set<std::string> unresolved;
      // Names that resolve nowhere are collected even when the build fails, and are reported
      // either way.
      auto built = build_request(*to_build, resolved_variables(scopes), unresolved, settings.files);
      for (const std::string& name : unresolved) {
        if (std::ranges::find(report.unresolved_variables, name) != report.unresolved_variables.end())
          continue;
        report.unresolved_variables.push_back(name);
        if (observer.on_unresolved) observer.on_unresolved(name);
      }
      // The typed forms stand in the outcome in case the build fails; a built request replaces
      // them with its own.
      outcome.method = to_build->method;
      outcome.url = typed_url(*to_build);
      if (!built) {
        // Not sent; the run goes on with the next request.
        outcome.error = built.error();
      } else if (choices.skip) {
        outcome.skipped = std::move(built->skipped);
        outcome.method = std::move(built->method);
        outcome.url = std::move(built->url);
        outcome.error = "skipped by its pre-request script";
        // A skipped request passes unless its script failed or one of its assertions did not hold.
        outcome.passed = assertions_hold(outcome);
      } else {
        outcome.skipped = std::move(built->skipped);
        // A copy for each request, so that one request's credentials do not go along with the
        // next.
        http::TransferSettings this_transfer = transfer;
        this_transfer.credentials = std::move(built->credentials);
        SentRequest sent = sent_form(*built);
        auto result = co_await executor::execute_request(client, sent.method, sent.url, sent.headers,
                                                         sent_body(sent), this_transfer);
        outcome.method = sent.method;
        outcome.url = sent.url;
        if (result) {
          bool has_tests = false;
          // Reads the result before it is moved into the outcome and its body cleared further
          // down.
          if (auto run = run_scripts(*request, "test", sent_request(sent), &*result, scopes, iteration)) {
            has_tests = true;
            script::ScriptOutcome ran = co_await asio::co_spawn(
                host->thread, run_there(*host->engine, std::move(*run)), asio::use_awaitable);
            take_scopes(scopes, ran.scopes);
            take_outcome(outcome, choices, std::move(ran));
          }
          // With test scripts their assertions decide, the statuses only when asked for.
          bool status_decides = !has_tests || settings.status_check_given;
          outcome.passed =
              (!status_decides || settings.status_check.passes(result->status)) && assertions_hold(outcome);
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
        // The break leaves only this iteration; the flag ends the outer loop.
        report.bailed = true;
        break;
      }
      index = next_index(*selected, index, choices);
    }
  }
  // Waits for the script thread to finish before the scopes are moved into the report.
  host.reset();
  report.environment = std::move(scopes.environment);
  report.globals = std::move(scopes.globals);
  report.summary = summarize_run(report.requests);
  co_return report;
}

std::vector<SentRequest> first_sends(RunnableCollection collection) {
  // Default settings add no environment, globals, overrides or data. One variable map serves all
  // requests, since no script can change it here.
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
