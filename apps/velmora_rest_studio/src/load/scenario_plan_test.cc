/*
 * Checks scenario planning by comparing each planned request with the one plan_load_target gives
 * for options written out by hand, so a scenario step and a single-URL run must agree on the text
 * sent. The tests share one small collection with fixed and templated requests, and walk it the
 * way a user does: take an iteration, make its scope, then ask for the target of a step. Refusals,
 * the script warning and think times are covered as well. The tests plan and compare requests;
 * none of them starts a load run.
 */
#include "load/scenario_plan.h"

#include "collection/run_sources.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora::load {
namespace {

// Three requests, two in a folder; the second refers to a data row's variable and has a test script.
constexpr std::string_view collection_text = R"json({
  "info": {"name": "Shop"},
  "variable": [{"key": "base", "value": "http://127.0.0.1:8080"}],
  "item": [
    {"name": "Home", "request": {"method": "GET", "url": "http://127.0.0.1:8080/"}},
    {"name": "Cart", "item": [
      {"name": "Add",
       "request": {"method": "post", "url": "{{base}}/cart?user={{user}}",
                   "body": {"mode": "raw", "raw": "{\"sku\": 1}"}},
       "event": [{"listen": "test", "script": {"exec": ["pm.test('ok', () => {})"]}}]},
      {"name": "List",
       "request": {"method": "GET", "url": "http://127.0.0.1:8080/cart",
                   "header": [{"key": "X-Shop", "value": "yes"}]}}
    ]}
  ]
})json";

// Returned by value, so each test owns its collection. It has to be kept in a named variable while
// a plan is in use, because the plan's steps point into it.
collection::RunnableCollection shop() {
  auto collection = collection::read_runnable_collection(collection_text);
  EXPECT_TRUE(collection.has_value());
  return *collection;
}

// Sets the URL and method and leaves the rest at the defaults, which matches the plain
// LoadOptions{} that the tests pass as base.
LoadOptions single(std::string url, std::string method = "GET") {
  LoadOptions options;
  options.url = std::move(url);
  options.method = std::move(method);
  return options;
}

// A request without variables is prepared once, byte for byte the target a single-URL run of it plans;
// one with variables is left to be built per user.
TEST(ScenarioPlan, RequestsWithoutVariablesArePreparedAsSingleUrlTargets) {
  auto collection = shop();
  collection::RunSettings settings;
  auto plan = plan_scenario(collection, settings, LoadOptions{}, Route::automatic);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_EQ(plan->steps.size(), 3u);
  // Home and List have literal URLs, while Add takes {{base}} and {{user}} from the scope.
  EXPECT_FALSE(plan->steps[0].templated);
  EXPECT_TRUE(plan->steps[1].templated);
  EXPECT_FALSE(plan->steps[2].templated);
  // The folder path and name are read through the step's pointer into the collection, which also
  // shows that the order of the document is kept.
  EXPECT_EQ(plan->steps[1].request->folder_path, std::vector<std::string>{"Cart"});
  EXPECT_EQ(plan->steps[2].request->name, "List");

  LoadTarget home = plan_load_target(single("http://127.0.0.1:8080/"), Route::automatic);
  EXPECT_EQ(plan->steps[0].target.kind, LoadTarget::Kind::raw);
  EXPECT_EQ(plan->steps[0].target.request, home.request);
  LoadOptions list = single("http://127.0.0.1:8080/cart");
  // The collection spells this header X-Shop. target_of lower-cases names, so the expected options
  // must hold the lower-case form for the two texts to match.
  list.headers["x-shop"] = "yes";
  EXPECT_EQ(plan->steps[2].target.request, plan_load_target(list, Route::automatic).request);
  // Only the route differs from the plan above, so the change of kind shows that it is passed on
  // to plan_load_target.
  EXPECT_EQ(plan_scenario(collection, settings, LoadOptions{}, Route::libcurl)->steps[0].target.kind,
            LoadTarget::Kind::libcurl);
}

// Each user's scope reaches its templated requests: the data row of its iteration, rows used in turn.
TEST(ScenarioPlan, TemplatedRequestsTakeEachIterationsDataRow) {
  auto collection = shop();
  collection::RunSettings settings;
  // The first line names the column, which becomes the variable {{user}}; the other two lines are
  // the data rows.
  auto rows = collection::read_iteration_data("user\nann\nbob\n");
  ASSERT_TRUE(rows.has_value());
  settings.iteration_data = *rows;
  auto plan = plan_scenario(collection, settings, LoadOptions{}, Route::automatic);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // Three iterations over two rows: indexes 0, 1 and 2 take rows 0, 1 and 0, so the last one
  // starts again with "ann".
  IterationCounter iterations(3);
  const std::string expected[] = {"ann", "bob", "ann"};
  for (const std::string& user : expected) {
    auto iteration = iterations.take();
    ASSERT_TRUE(iteration.has_value());
    // The scope joins two sources: {{base}} comes from the collection's own variables and {{user}}
    // from the data row of this iteration.
    auto scope = scenario_scope(collection, settings, *iteration);
    auto target = step_target(plan->steps[1], scope, LoadOptions{}, Route::automatic);
    ASSERT_TRUE(target.has_value()) << target.error();
    // The collection writes the method as "post"; the planned request must carry it in upper case.
    LoadOptions add = single("http://127.0.0.1:8080/cart?user=" + user, "POST");
    add.headers["content-type"] = "text/plain";  // the desktop app's type of a raw body
    add.body = R"({"sku": 1})";
    EXPECT_EQ(target->request, plan_load_target(add, Route::automatic).request);
    // The fixed step gives the same request in all three rounds, although the scope passed to it
    // changes.
    EXPECT_EQ(step_target(plan->steps[0], scope, LoadOptions{}, Route::automatic)->request,
              plan->steps[0].target.request);
  }
  // The fourth take gets index 3, which is not below the total of 3.
  EXPECT_FALSE(iterations.take().has_value());
  EXPECT_TRUE(IterationCounter(std::nullopt).take().has_value());
}

TEST(ScenarioPlan, ScriptsAreNamedInOneWarningFoldersSelect) {
  auto collection = shop();
  collection::RunSettings settings;
  // One script is enough for the warning: Add's test script is the only one in the collection.
  EXPECT_TRUE(plan_scenario(collection, settings, LoadOptions{}, Route::automatic)->warning.has_value());
  settings.folders = {"Cart"};
  auto cart = plan_scenario(collection, settings, LoadOptions{}, Route::automatic);
  ASSERT_TRUE(cart.has_value()) << cart.error();
  EXPECT_EQ(cart->steps.size(), 2u);
  // An unknown folder is an error of the selection, not an empty plan.
  settings.folders = {"Nowhere"};
  EXPECT_FALSE(plan_scenario(collection, settings, LoadOptions{}, Route::automatic).has_value());

  auto plain = collection::read_runnable_collection(
      R"({"item": [{"name": "a", "request": {"method": "GET", "url": "http://127.0.0.1:1/"}}]})");
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plan_scenario(*plain, {}, LoadOptions{}, Route::automatic)->warning.has_value());
  // A collection without items is read without error; it is the plan that refuses it.
  auto empty = collection::read_runnable_collection(R"({"item": []})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(plan_scenario(*empty, {}, LoadOptions{}, Route::automatic).has_value());
}

TEST(ScenarioPlan, ThinkTime) {
  using std::chrono::milliseconds;
  struct Case {
    std::string_view text;
    std::optional<std::pair<int, int>> think;
  };
  // The refused texts each break one rule: an empty bound, MIN above MAX, a character that is not
  // a digit, a second dash, or a value that fits 64 bits but is over the limit.
  const Case cases[] = {
      {"0", std::pair{0, 0}},    {"250", std::pair{250, 250}}, {"100-300", std::pair{100, 300}},
      {"5-5", std::pair{5, 5}},  {"", std::nullopt},           {"-5", std::nullopt},
      {"300-100", std::nullopt}, {"1.5", std::nullopt},        {"10-", std::nullopt},
      {"1-2-3", std::nullopt},   {"ms", std::nullopt},         {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    auto think = read_think_time(c.text);
    // Both sides must agree on whether there is a value before either is read, so after the check
    // below c.think can be read without another test.
    ASSERT_EQ(think.has_value(), c.think.has_value()) << c.text;
    if (!think) continue;
    EXPECT_EQ(think->min, milliseconds(c.think->first)) << c.text;
    EXPECT_EQ(think->max, milliseconds(c.think->second)) << c.text;
  }
  // The seed fixes the generator's output, but the standard leaves open how a distribution maps it
  // to numbers. The checks therefore cover bounds and spread, not exact pauses.
  std::mt19937_64 random(7);
  ThinkTime range{milliseconds(100), milliseconds(300)};
  std::set<std::int64_t> drawn;
  for (int i = 0; i < 200; ++i) {
    auto pause = draw_think_time(range, random);
    EXPECT_GE(pause, range.min);
    EXPECT_LE(pause, range.max);
    drawn.insert(pause.count());
  }
  // 200 draws from 201 possible values should give far more than 10 different ones; a result stuck
  // at one end would fail here.
  EXPECT_GT(drawn.size(), 10u);
  EXPECT_EQ(draw_think_time({milliseconds(40), milliseconds(40)}, random), milliseconds(40));
}

}  // namespace
}  // namespace velmora::load
