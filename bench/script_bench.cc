// The cost of collection scripts: starting the engine (opening JavaScriptCore, building the sandbox with
// chai) once per run, and one test script of three assertions on a JSON response.
#include "script/script.h"

#include <benchmark/benchmark.h>

namespace {

using velmora::script::Engine;
using velmora::script::ScriptRun;

ScriptRun typical_test() {
  ScriptRun run;
  run.event = "test";
  run.sources = {{"request", R"(
    pm.test('status is 200', () => pm.response.to.have.status(200));
    pm.test('has a token', () => pm.expect(pm.response.json().token).to.be.a('string'));
    pm.test('is fast', () => pm.expect(pm.response.responseTime).to.be.below(500));
  )"}};
  run.request = {.method = "GET", .url = "http://127.0.0.1:8080/login", .headers = {}, .body = {}};
  run.response = velmora::script::ScriptResponse{.code = 200,
                                                 .status = "OK",
                                                 .headers = {{"content-type", "application/json"}},
                                                 .body = R"({"token":"abc","user":{"id":7}})",
                                                 .response_time_ms = 12,
                                                 .size = 31};
  return run;
}

// A first script on a new engine: what a run pays once. The library stays open after the first
// iteration, as it does for the rest of a process.
void BM_EngineStartAndFirstScript(benchmark::State& state) {
  ScriptRun run = typical_test();
  for (auto _ : state) {
    Engine engine;
    auto outcome = velmora::script::run_script(engine, run);
    if (outcome.assertions.size() != 3 || !outcome.errors.empty()) state.SkipWithError("the script failed");
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_EngineStartAndFirstScript)->Unit(benchmark::kMillisecond);

void BM_TestScriptOfThreeAssertions(benchmark::State& state) {
  Engine engine;
  ScriptRun run = typical_test();
  velmora::script::run_script(engine, run);
  for (auto _ : state) {
    auto outcome = velmora::script::run_script(engine, run);
    if (outcome.assertions.size() != 3 || !outcome.errors.empty()) state.SkipWithError("the script failed");
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_TestScriptOfThreeAssertions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
