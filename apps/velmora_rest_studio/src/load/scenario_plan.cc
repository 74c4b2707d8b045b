// Preparing a collection's requests once per scenario run, and what each user draws from per request.
#include "load/scenario_plan.h"

#include <velmora/http/header_fields.h>
#include "collection/collection_run.h"
#include "collection/request_building.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace velmora::load {

namespace {

// Only the opening braces are looked for, so an unclosed "{{" counts as a reference too; such a
// request is merely built again at each send.
bool has_reference(std::string_view text) {
  return text.find("{{") != std::string_view::npos;
}

bool any_reference(const std::vector<collection::KeyValue>& entries) {
  return std::ranges::any_of(entries,
                             [](const auto& e) { return has_reference(e.key) || has_reference(e.value); });
}

// The built request in the form a single-URL run reads its options: the method as load_method gives it,
// header names lower-cased.
std::expected<LoadTarget, std::string> target_of(collection::BuiltRequest built, const LoadOptions& base,
                                                 Route route) {
  // The method goes through load_method before any options are filled in, so a method it refuses
  // ends here with its error.
  collection::SentRequest sent = collection::sent_form(built);
  auto method = load_method(sent.method);
  if (!method) return std::unexpected(method.error());
  // A copy of the shared settings: the URL, method, headers and body of this request replace those
  // of `base`, which stays as it was for the next request.
  LoadOptions options = base;
  options.url = std::move(sent.url);
  options.method = std::move(*method);
  options.headers = http::with_lower_case_names(sent.headers);
  options.body = std::move(sent.body);
  return plan_load_target(options, route);
}

// The single way from a collection request to a target, used by plan_scenario for fixed requests
// and by step_target for templated ones, so both kinds are built alike. Only an error returned by
// build_request stops it; the contents of `unresolved` do not decide anything here.
std::expected<LoadTarget, std::string> built_target(const collection::RunRequest& request,
                                                    const collection::VariableMap& scope,
                                                    const LoadOptions& base, Route route) {
  std::set<std::string> unresolved;
  auto built = collection::build_request(request, scope, unresolved);
  if (!built) return std::unexpected(built.error());
  return target_of(std::move(*built), base, route);
}

// Reads one bound of a think time. Parsing into an unsigned type refuses a sign, and the end check
// refuses anything left over: "1.5" stops at the point. The largest value taken is 86,400,000,
// which is 24 hours.
std::optional<std::chrono::milliseconds> milliseconds(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 86'400'000)
    return std::nullopt;
  return std::chrono::milliseconds(value);
}

}  // namespace

// plan_scenario uses the answer to choose between preparing once and building at each send. A
// field that is filled from the scope has to be looked at here, or the value of the first
// iteration would be sent in all later ones.
bool mentions_variables(const collection::RunRequest& request) {
  const collection::RunUrl& url = request.url;
  const collection::RunBody& body = request.body;
  // The raw URL and its separate parts are both searched. The raw text and a query value may be
  // absent, so each is tested before it is read.
  bool in_url = (url.raw && has_reference(*url.raw)) || has_reference(url.protocol) ||
                has_reference(url.host) || has_reference(url.port) || has_reference(url.hash) ||
                std::ranges::any_of(url.path, has_reference) || any_reference(url.path_variables) ||
                std::ranges::any_of(url.query, [](const collection::QueryParam& q) {
                  return has_reference(q.key) || (q.value && has_reference(*q.value));
                });
  bool in_body = has_reference(body.raw) || has_reference(body.graphql_query) ||
                 has_reference(body.graphql_variables) ||
                 std::ranges::any_of(body.fields, [](const collection::FormField& f) {
                   return has_reference(f.key) || has_reference(f.value) || has_reference(f.content_type);
                 });
  bool in_auth = request.auth && any_reference(request.auth->params);
  return in_url || in_body || in_auth || any_reference(request.headers);
}

collection::VariableMap scenario_scope(const collection::RunnableCollection& collection,
                                       const collection::RunSettings& settings, std::uint64_t iteration) {
  std::uint64_t rows = settings.iteration_data.size();
  // Without data rows the index is 0, which also keeps the modulo from dividing by zero. With 2
  // rows, iterations 0, 1 and 2 take rows 0, 1 and 0.
  return collection::iteration_variables(collection, settings, rows == 0 ? 0 : iteration % rows);
}

// The first request that fails ends the whole plan, so a caller gets all steps or an error. The
// steps point at the requests inside `collection`, which must therefore outlive the plan and stay
// in place.
std::expected<ScenarioPlan, std::string> plan_scenario(const collection::RunnableCollection& collection,
                                                       const collection::RunSettings& settings,
                                                       const LoadOptions& base, Route route) {
  auto selected = collection::select_requests(collection, settings.folders);
  if (!selected) return std::unexpected(selected.error());
  if (selected->empty()) return std::unexpected(std::string("The collection has no requests to run"));
  ScenarioPlan plan;
  // Worked out once before the loop for the requests that mention no variable; templated ones do
  // not use it.
  collection::VariableMap first = scenario_scope(collection, settings, 0);
  bool scripts = false;
  for (const collection::RunRequest* request : *selected) {
    // A templated step keeps an empty target. If its request cannot be built, that shows only when
    // step_target is called for it, not as a failure of the plan.
    ScenarioStep step{.request = request, .templated = mentions_variables(*request), .target = {}};
    if (!step.templated) {
      auto target = built_target(*request, first, base, route);
      if (!target) return std::unexpected(target.error());
      step.target = std::move(*target);
    }
    scripts = scripts || !request->scripts.empty();
    plan.steps.push_back(std::move(step));
  }
  if (scripts)
    plan.warning =
        "The collection's scripts are not run in a load scenario; its requests are sent without them";
  return plan;
}

std::expected<LoadTarget, std::string> step_target(const ScenarioStep& step,
                                                   const collection::VariableMap& scope,
                                                   const LoadOptions& base, Route route) {
  // The prepared target is returned as a copy, and scope, base and route are not looked at. A
  // templated step does use them, so base and route should be those given to plan_scenario if all
  // steps are to be sent alike.
  if (!step.templated) return step.target;
  return built_target(*step.request, scope, base, route);
}

std::expected<ThinkTime, std::string> read_think_time(std::string_view text) {
  auto refusal = [&] {
    return std::unexpected("Think time must be MS or MIN-MAX in whole milliseconds (got '" +
                           std::string(text) + "')");
  };
  // Splitting at the first dash leaves the odd forms to milliseconds(): "-5" has an empty MIN,
  // "10-" an empty MAX, and "1-2-3" the MAX "2-3", all of which it refuses.
  std::size_t dash = text.find('-');
  // Without a dash the position is npos, so substr takes the whole text, and MAX is then set to
  // MIN: "250" gives 250 to 250.
  auto min = milliseconds(text.substr(0, dash));
  auto max = dash == std::string_view::npos ? min : milliseconds(text.substr(dash + 1));
  if (!min || !max || *min > *max) return refusal();
  return ThinkTime{*min, *max};
}

// A fixed pause returns without drawing, so it leaves the generator's sequence untouched.
// Otherwise both ends can be drawn; the distribution requires min not above max, which
// read_think_time has checked.
std::chrono::milliseconds draw_think_time(const ThinkTime& think, std::mt19937_64& random) {
  if (think.min == think.max) return think.min;
  std::uniform_int_distribution<std::int64_t> between(think.min.count(), think.max.count());
  return std::chrono::milliseconds(between(random));
}

}  // namespace velmora::load
