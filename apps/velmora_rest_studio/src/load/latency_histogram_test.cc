// The histogram gives exactly the figures of the sorted list of every latency: the rule a report has
// always followed, kept here as the reference.
#include "load/latency_histogram.h"
#include "executor/latency.h"
#include "load/load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace velmora::load {
namespace {

using executor::latency_us_to_ms;
using executor::to_latency_ms;
using executor::to_latency_us;

struct Figures {
  double min = 0.0, max = 0.0, avg = 0.0, p50 = 0.0, p90 = 0.0, p99 = 0.0;
};

// The sorted-list rule: sort the millisecond values, sum them in order, take the element at index n*p.
Figures sorted_list_figures(std::vector<double> latencies) {
  std::ranges::sort(latencies);
  auto percentile = [&](double p) {
    double position = static_cast<double>(latencies.size()) * p;
    auto index = position <= 0.0 ? std::uint64_t{0} : static_cast<std::uint64_t>(position);
    return index < latencies.size() ? latencies[index] : 0.0;
  };
  Figures f;
  if (!latencies.empty()) {
    double sum = 0.0;
    for (double latency : latencies) sum += latency;
    f.avg = sum / static_cast<double>(latencies.size());
    f.min = latencies.front();
    f.max = latencies.back();
  }
  f.p50 = percentile(0.5);
  f.p90 = percentile(0.9);
  f.p99 = percentile(0.99);
  return f;
}

TEST(LatencyHistogram, SameFiguresAsTheSortedListOnRandomData) {
  struct Case {
    std::size_t n;
    std::uint64_t spread;  // latencies drawn from [0, spread) microseconds
  };
  // Narrow spreads repeat values many times; wide ones are almost all distinct.
  const std::vector<Case> cases{{0, 10},         {1, 10},
                                {1, 50'000'000}, {2, 3},
                                {3, 1},          {10, 5},
                                {99, 1'000},     {100, 1'000},
                                {101, 1'000},    {1'000, 7},
                                {4'321, 300},    {10'000, 10'000'000},
                                {50'000, 2'000}, {100'000, 30'000'000}};
  std::mt19937_64 random(12345);
  for (const Case& c : cases) {
    // Spread over three threads' counts, as a run records them.
    std::vector<LatencyCounts> threads(3);
    std::vector<double> latencies_ms;
    std::uniform_int_distribution<std::uint64_t> draw(0, c.spread - 1);
    for (std::size_t i = 0; i < c.n; ++i) {
      std::uint64_t micros = draw(random);
      threads[i % threads.size()].add(micros);
      latencies_ms.push_back(latency_us_to_ms(micros));
    }
    std::vector<const LatencyCounts*> all;
    for (const LatencyCounts& counts : threads) all.push_back(&counts);
    LatencyHistogram histogram = LatencyCounts::merged(all);

    auto n = static_cast<std::uint64_t>(c.n);
    LoadTestReport r = summarize_load_test("u", n, n, 0, 1.0, histogram);
    Figures want = sorted_list_figures(latencies_ms);
    EXPECT_EQ(r.min_latency_ms, want.min) << c.n << " of " << c.spread;
    EXPECT_EQ(r.max_latency_ms, want.max) << c.n << " of " << c.spread;
    EXPECT_EQ(r.avg_latency_ms, want.avg) << c.n << " of " << c.spread;
    EXPECT_EQ(r.p50_ms, want.p50) << c.n << " of " << c.spread;
    EXPECT_EQ(r.p90_ms, want.p90) << c.n << " of " << c.spread;
    EXPECT_EQ(r.p99_ms, want.p99) << c.n << " of " << c.spread;

    // The report keeps the distribution: ascending, distinct values, counts summing to n.
    EXPECT_EQ(r.latency_histogram, histogram);
    std::uint64_t counted = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
      counted += histogram[i].second;
      EXPECT_GT(histogram[i].second, 0u);
      if (i > 0) {
        EXPECT_LT(histogram[i - 1].first, histogram[i].first);
      }
    }
    EXPECT_EQ(counted, n);
  }
}

TEST(LatencyHistogram, ElapsedTimeIsTruncatedToWholeMicroseconds) {
  using std::chrono::nanoseconds;
  struct Case {
    std::chrono::steady_clock::duration elapsed;
    std::uint64_t micros;
    double ms;
  };
  for (Case c : {Case{nanoseconds(-5'000), 0, 0.0}, Case{nanoseconds(999), 0, 0.0},
                 Case{nanoseconds(1'999), 1, 0.001}, Case{nanoseconds(2'500'900), 2'500, 2.5}}) {
    EXPECT_EQ(to_latency_us(c.elapsed), c.micros);
    EXPECT_EQ(to_latency_ms(c.elapsed), c.ms);
  }
}

}  // namespace
}  // namespace velmora::load
