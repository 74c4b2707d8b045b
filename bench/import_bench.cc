// Collection import speed on the largest real collection; bytes per second gives the time per megabyte.
#include "collection/collection.h"
#include "report/records_json.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::filesystem::path largest_collection() {
  std::filesystem::path largest;
  std::uintmax_t largest_size = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_COLLECTIONS_DIR)) {
    if (!entry.path().filename().string().ends_with(".postman_collection.json")) continue;
    if (entry.file_size() > largest_size) {
      largest = entry.path();
      largest_size = entry.file_size();
    }
  }
  return largest;
}

const std::string& collection_text() {
  static const std::string text = [] {
    std::ifstream in(largest_collection(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  return text;
}

// Runs `step` on the largest collection's text for every iteration, counting its bytes as processed.
template <class Step>
void on_largest_collection(benchmark::State& state, Step step) {
  const std::string& text = collection_text();
  if (text.empty()) {
    state.SkipWithError("no collection found in " VELMORA_COLLECTIONS_DIR);
    return;
  }
  for (auto _ : state) step(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseLargestCollection(benchmark::State& state) {
  on_largest_collection(state, [](const std::string& text) {
    auto collection = velmora::collection::parse_postman_collection(text);
    benchmark::DoNotOptimize(collection);
  });
  state.SetLabel(largest_collection().filename().string());
}
BENCHMARK(BM_ParseLargestCollection)->Unit(benchmark::kMillisecond);

// What the dashboard does per import: parse, then the compact rendering.
void BM_ParseAndRenderLargestCollection(benchmark::State& state) {
  on_largest_collection(state, [](const std::string& text) {
    auto collection = velmora::collection::parse_postman_collection(text);
    auto answer = velmora::report::render(*collection, velmora::json::Layout::compact);
    benchmark::DoNotOptimize(answer);
  });
}
BENCHMARK(BM_ParseAndRenderLargestCollection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
