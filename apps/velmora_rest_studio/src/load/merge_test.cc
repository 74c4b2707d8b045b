// Shard reports merged into the report of the whole run: exactly the figures of one run for the same
// latencies, and refusals of reports that do not belong together.
#include "load/merge.h"
#include "executor/executor.h"
#include "load/load.h"
#include "runtime/runtime.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velmora::load {
namespace {

using executor::build_http_client;
using executor::HttpClient;
using executor::UtcTime;
using std::chrono::microseconds;

// Midnight UTC of a fixed day. Every start and end below is this instant plus an offset, so the
// expected times can be compared exactly and never depend on when the test runs.
const UtcTime run_start = UtcTime(std::chrono::sys_days(std::chrono::year{2026} / 12 / 16));

// One real run against a loopback server: every third request answered 404, latencies spread by delays.
LoadTestReport recorded_run() {
  // Four requests can be under way at once, so the counter is atomic and each request draws its
  // own number.
  std::atomic<int> served{0};
  testing::LoopbackServer server([&served](const testing::SeenRequest&) {
    // The numbers begin at 0, so 2, 5, 8 and so on up to 119 get the 404: 40 of 120 requests, the
    // count the test relies on.
    int n = served++;
    testing::Reply r = testing::reply(n % 3 == 2 ? 404 : 200, "ok");
    // Delays cycle through 0 to 4 ms. Since 3 and 5 share no factor, the 404s fall on all five
    // delays rather than always on the same one.
    r.delay = std::chrono::milliseconds(n % 5);
    return r;
  });
  HttpClient client = build_http_client();
  auto report = runtime::block_on(run_load_test(
      client, {.url = server.url("/orders"), .concurrency = 4, .total_requests = 120}, LoadWatch{}));
  // ASSERT_TRUE cannot be used in a function that returns a value. A failed run is recorded here
  // and an empty report returned, which then stops the caller at its check for 120 requests.
  EXPECT_TRUE(report.has_value()) << report.error();
  return report ? *report : LoadTestReport{};
}

// The run's latencies, statuses and time dealt out to `count` shards, one request at a time in turn.
std::vector<ShardReport> split_into_shards(const LoadTestReport& run, std::uint64_t count) {
  std::vector<LatencyHistogram> histograms(count);
  // Runs on from one latency value to the next instead of restarting. With three shards, a value
  // held twice and then one held four times go to shards 0, 1 and then 2, 0, 1, 2.
  std::uint64_t next = 0;
  for (const auto& [micros, n] : run.latency_histogram)
    for (std::uint64_t i = 0; i < n; ++i, ++next) {
      LatencyHistogram& h = histograms[next % count];
      // One latency value is dealt out completely before the next, so if a shard already has this
      // value it is its last entry. Comparing with the back is enough and keeps the order of the
      // run's histogram.
      if (!h.empty() && h.back().first == micros)
        ++h.back().second;
      else
        h.emplace_back(micros, 1);
    }
  std::vector<ShardReport> shards(count);
  for (std::uint64_t s = 0; s < count; ++s) {
    ShardReport& shard = shards[s];
    shard.shard = {s, count};
    // The same text for every shard, as the merge refuses shards whose options differ.
    shard.run_options = R"({"concurrency":4})";
    // The first shard starts first and the last ends last, so together they span the run.
    shard.started_at = run_start + microseconds(s);
    // The cast drops fractions of a microsecond. With three shards and a run of E microseconds,
    // the shards cover 0 to E-2, 1 to E-1 and 2 to E: they overlap, so the time during which any
    // of them ran is exactly E.
    shard.ended_at = run_start + microseconds(static_cast<long long>(run.elapsed_secs * 1e6)) -
                     microseconds(count - 1 - s);
    std::uint64_t requests = 0;
    for (const auto& [micros, n] : histograms[s]) requests += n;
    // Has to come before the loop over the statuses, which increments counts inside this report;
    // assigning the report afterwards would discard them.
    shard.report = summarize_load_test(run.target_url, requests, 0, 0, 1.0, histograms[s]);
  }
  // Statuses and success in turn as well: only the sums matter to the merge.
  std::uint64_t turn = 0;
  // Statuses are dealt from shard 0 in turn just as the latencies were, so a shard gets as many
  // statuses as latencies, though not those of the same requests. With 7 shards, shard 0 gets 18
  // of each and the others 17, and so successful plus failed matches each shard's total.
  for (const auto& [status, n] : run.status_counts)
    for (std::uint64_t i = 0; i < n; ++i, ++turn) {
      ShardReport& shard = shards[turn % count];
      ++shard.report.status_counts[status];
      (status >= 200 && status < 300 ? shard.report.successful : shard.report.failed) += 1;
    }
  for (ShardReport& shard : shards) shard.report.protocol = run.protocol;
  return shards;
}

TEST(LoadMerge, ShardsOfARecordedRunMergeIntoItsExactFigures) {
  LoadTestReport run = recorded_run();
  // Checked before any splitting, so that a run that failed or lost requests ends the test here
  // and is not mistaken for a merge error.
  ASSERT_EQ(run.total_requests, 120u);
  ASSERT_EQ(run.status_counts.at(404), 40u);
  // 120 requests do not divide evenly by 7, which gives shards of unequal size. With 200 shards,
  // 80 have no request and no latency at all; they must be accepted and leave the minimum and the
  // percentiles untouched.
  for (std::uint64_t count : {1u, 2u, 3u, 7u, 200u}) {
    std::vector<ShardReport> shards = split_into_shards(run, count);
    auto merged = merge_shard_reports(shards, false);
    ASSERT_TRUE(merged.has_value()) << merged.error();
    const LoadTestReport& m = merged->report;
    SCOPED_TRACE(count);
    EXPECT_EQ(m.target_url, run.target_url);
    for (auto count_of :
         {&LoadTestReport::total_requests, &LoadTestReport::successful, &LoadTestReport::failed})
      EXPECT_EQ(m.*count_of, run.*count_of);
    EXPECT_EQ(m.status_counts, run.status_counts);
    EXPECT_EQ(m.latency_histogram, run.latency_histogram);
    // Equal as doubles, not merely close: the same rule over the same latencies.
    for (auto figure :
         {&LoadTestReport::avg_latency_ms, &LoadTestReport::min_latency_ms, &LoadTestReport::max_latency_ms,
          &LoadTestReport::p50_ms, &LoadTestReport::p90_ms, &LoadTestReport::p99_ms})
      EXPECT_EQ(m.*figure, run.*figure);
    EXPECT_EQ(m.protocol, run.protocol);
    EXPECT_EQ(merged->started_at, run_start);
    // The expected value takes the same cut to whole microseconds as the shards' end times.
    // Compared with the run's own elapsed time, it could differ by the fraction lost there.
    EXPECT_EQ(m.elapsed_secs, static_cast<double>(static_cast<long long>(run.elapsed_secs * 1e6)) / 1e6);
    // The rate is the merged count over the merged time, not a sum or a mean of the shards' own
    // rates.
    EXPECT_EQ(m.requests_per_sec, static_cast<double>(m.total_requests) / m.elapsed_secs);
  }
}

TEST(LoadMerge, CountsOfFailuresWithoutAResponseAddUp) {
  // Totals, successes and failures stay zero, which adds up, and both shards share the default
  // times, so nothing stands in the way of merging the error counts.
  std::vector<ShardReport> shards(2);
  shards[0].shard = {0, 2};
  shards[0].report.error_counts = {{"connect refused", 3}, {"timeout", 1}};
  shards[1].shard = {1, 2};
  shards[1].report.error_counts = {{"timeout", 2}};
  auto merged = merge_shard_reports(shards, false);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->report.error_counts,
            (std::map<std::string, std::uint64_t>{{"connect refused", 3}, {"timeout", 3}}));
}

TEST(LoadMerge, RefusesReportsThatAreNotOneWholeRun) {
  // Sets only what identifies a shard. Counts are zero and start times equal, so a refusal can
  // only come from the identity checks. The options by name stay empty, which is why the messages
  // about other options name none.
  auto shard = [](std::uint64_t index, std::uint64_t count, std::string options = "{}",
                  std::string url = "http://a/") {
    ShardReport s;
    s.shard = {index, count};
    s.run_options = std::move(options);
    s.report.target_url = std::move(url);
    return s;
  };
  struct Case {
    std::vector<ShardReport> shards;
    bool allow_missing;
    const char* error;  // nullptr when merged
  };
  // Shard indices count from 0, so 2/3 is the last of three. Another target URL is reported in the
  // same words as other options, and the last row shows that the reports may come in any order.
  const Case cases[] = {
      {{}, false, "no shard reports to merge"},
      {{shard(0, 2), shard(1, 3)}, false, "shard 1/3 and shard 0/2 belong to runs of different sizes"},
      {{shard(0, 2), shard(1, 2, R"({"concurrency":5})")},
       false,
       "shard 1/2 was run with other options than shard 0/2"},
      {{shard(0, 2), shard(1, 2, "{}", "http://b/")},
       false,
       "shard 1/2 was run with other options than shard 0/2"},
      {{shard(1, 2), shard(1, 2)}, false, "shard 1/2 is given twice"},
      {{shard(1, 3)}, false, "missing shards 0/3, 2/3 (--allow-missing merges the others)"},
      {{shard(0, 3), shard(2, 3)}, false, "missing shard 1/3 (--allow-missing merges the others)"},
      {{shard(0, 3), shard(2, 3)}, true, nullptr},
      {{shard(2, 3), shard(0, 3), shard(1, 3)}, false, nullptr},
  };
  for (const Case& c : cases) {
    auto merged = merge_shard_reports(c.shards, c.allow_missing);
    if (c.error == nullptr) {
      EXPECT_TRUE(merged.has_value()) << merged.error();
    } else {
      // Must end the test on failure: calling error() on a result that holds a value is undefined
      // behaviour.
      ASSERT_FALSE(merged.has_value()) << c.error;
      EXPECT_EQ(merged.error(), c.error);
    }
  }
  // The temporary vector lives until the call returns, which is long enough for the span over it.
  // The shard count remains the 4 the shards declare, not the 2 reports given.
  auto partial = merge_shard_reports(std::vector{shard(0, 4), shard(2, 4)}, true);
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->missing_shards, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(partial->shard_count, 4u);
}

// 2^64 - 1, printed as 18446744073709551615 in a message below. Adding 1 to it wraps round to 0.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

TEST(LoadMerge, RefusesReportsOfOtherRunsAndCountsThatDoNotAddUp) {
  // A shard of five requests, four answered 200 and one 500, the latencies of all five.
  auto shard = [](std::uint64_t index) {
    ShardReport s;
    s.shard = {index, 2};
    s.run_id = "run-a";
    s.run_options = R"({"concurrency":4})";
    s.options = {{"concurrency", "4"}};
    s.started_at = run_start;
    s.ended_at = run_start + std::chrono::seconds(1);
    s.report.total_requests = 5;
    s.report.successful = 4;
    s.report.failed = 1;
    // 2 + 3 latencies and 4 + 1 outcomes both make the 5 requests, so the unspoiled report passes
    // and each case is refused for its own change alone.
    s.report.latency_histogram = {{100, 2}, {300, 3}};
    return s;
  };
  struct Case {
    // A plain function pointer suffices because the lambdas capture nothing; they can still name
    // the constant above, which has namespace scope.
    void (*spoil)(ShardReport&);  // applied to shard 1/2
    std::string error;
  };
  const Case cases[] = {
      {[](ShardReport& s) { s.run_id = "run-b"; }, "shard 1/2 belongs to run run-b, shard 0/2 to run run-a"},
      {[](ShardReport& s) { s.run_id.clear(); }, "shard 1/2 belongs to run (none), shard 0/2 to run run-a"},
      {[](ShardReport& s) {
         // The text and the options by name are changed together; the names let the message say
         // which option differs. "There" is the spoiled shard 1/2, "here" shard 0/2.
         s.run_options = R"({"concurrency":5})";
         s.options = {{"concurrency", "5"}};
       },
       "shard 1/2 was run with other options than shard 0/2: concurrency is 5 there, 4 here"},
      {[](ShardReport& s) {
         s.run_options = R"({"concurrency":4,"rate":2})";
         s.options = {{"concurrency", "4"}, {"rate", "2"}};
       },
       "shard 1/2 was run with other options than shard 0/2: rate is 2 there, absent here"},
      {[](ShardReport& s) { s.body_sha256 = "00ff"; },
       "shard 1/2 sent another body than shard 0/2 (their SHA-256 digests differ)"},
      {[](ShardReport& s) { s.report.successful = 6; },
       "shard 1/2's counts do not add up: 6 successful of 5 requests"},
      {[](ShardReport& s) { s.report.failed = 2; },
       "shard 1/2's counts do not add up: 4 successful and 2 failed make not 5 requests"},
      {[](ShardReport& s) {
         // In 64 bits this sum wraps to 0. The message shows the two counts themselves, not the
         // wrapped sum.
         s.report.successful = 1;
         s.report.failed = most;
       },
       "shard 1/2's counts do not add up: 1 successful and 18446744073709551615 failed make not 5 requests"},
      {[](ShardReport& s) {
         // Three requests have no latency and no error count accounts for them, so the report is
         // refused. The same gap is accepted further down, where a timeout explains it.
         s.report.latency_histogram = {{100, 2}};
       },
       "shard 1/2's counts do not add up: the latency histogram holds 2 of 5 requests"},
      {[](ShardReport& s) {
         s.report.latency_histogram = {{100, 2}, {300, 4}};
       },
       "shard 1/2's counts do not add up: the latency histogram holds 6 of 5 requests"},
      {[](ShardReport& s) {
         // The sum would wrap to 2 and look like a histogram that is merely short; the expected
         // message reports the overflow instead.
         s.report.latency_histogram = {{100, most}, {300, 3}};
       },
       "shard 1/2's counts do not add up: the latency histogram holds more than a count can"},
      {[](ShardReport& s) {
         // Consistent on its own: no successes, and failures, total and histogram all equal. Only
         // adding the other shard's 5 requests overflows. The histogram is still a single entry,
         // so the huge count costs no time.
         s.report.total_requests = s.report.failed = most;
         s.report.successful = 0;
         s.report.latency_histogram = {{100, most}};
       },
       "the shards' requests add up to more than a count can hold"},
      {[](ShardReport& s) { s.started_at += std::chrono::seconds(11); },
       "shard 1/2 started 11.000 s after shard 0/2, more than the 10.000 s allowed (--start-tolerance)"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one case's change does not carry over into the next.
    std::vector<ShardReport> shards = {shard(0), shard(1)};
    c.spoil(shards[1]);
    auto merged = merge_shard_reports(shards, false);
    ASSERT_FALSE(merged.has_value()) << c.error;
    EXPECT_EQ(merged.error(), c.error);
  }
  // Requests that ended without an answer have no latency: the histogram may hold fewer than those.
  std::vector<ShardReport> shards = {shard(0), shard(1)};
  // Four latencies and one timeout make the 5 requests, and the 4 successful and 1 failed still
  // hold.
  shards[1].report.latency_histogram = {{100, 2}, {300, 2}};
  shards[1].report.error_counts = {{"timeout", 1}};
  auto merged = merge_shard_reports(shards, false);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->report.total_requests, 10u);
  EXPECT_EQ(merged->run_id, "run-a");
  // A wider tolerance takes starts further apart.
  shards[1].started_at += std::chrono::seconds(11);
  EXPECT_TRUE(merge_shard_reports(shards, false, std::chrono::seconds(12)).has_value());
}

TEST(LoadMerge, ThroughputCountsTheTimeAnyShardRan) {
  // Shard 1 inside shard 0's time, shard 2 after a gap: 1.5 s of running time over a 3.5 s span.
  const std::pair<int, int> from_to_ms[] = {{0, 1000}, {200, 800}, {3000, 3500}};
  std::vector<ShardReport> shards(3);
  for (std::uint64_t i = 0; i < shards.size(); ++i) {
    shards[i].shard = {i, 3};
    shards[i].started_at = run_start + std::chrono::milliseconds(from_to_ms[i].first);
    shards[i].ended_at = run_start + std::chrono::milliseconds(from_to_ms[i].second);
    shards[i].report.total_requests = shards[i].report.successful = 100;
    shards[i].report.latency_histogram = {{1000, 100}};
  }
  auto merged = merge_shard_reports(shards, false);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->report.elapsed_secs, 1.5);
  // 300 requests in 1.5 s. Dividing by the whole span of 3.5 s would give about 86 and count the
  // idle gap as running time.
  EXPECT_EQ(merged->report.requests_per_sec, 200.0);
  // Above the one second that earns a warning, but within the default tolerance of ten, so the
  // reports still merge.
  EXPECT_EQ(merged->start_spread, std::chrono::seconds(3));
  EXPECT_EQ(merged->ended_at - merged->started_at, std::chrono::milliseconds(3500));
}

TEST(LoadMerge, ShardsThatMeasuredTheirClocksAreMergedOnTheReferenceClock) {
  // Shard 1's clock runs 30 s ahead: by its own clock it started 30 s after shard 0, by the reference with
  // it.
  std::vector<ShardReport> shards(2);
  for (std::uint64_t i = 0; i < shards.size(); ++i) {
    shards[i].shard = {i, 2};
    auto ahead = std::chrono::seconds(i == 1 ? 30 : 0);
    // The offset is the reference less the shard's clock, hence negative for a clock that runs
    // ahead. Added to shard 1's start at 30.1 s it gives 0.1 s, the spread expected below.
    shards[i].clock_offset = std::chrono::milliseconds(i == 1 ? -30000 : 0);
    shards[i].started_at = run_start + ahead + std::chrono::milliseconds(100 * i);
    shards[i].ended_at = run_start + ahead + std::chrono::seconds(2);
  }
  auto merged = merge_shard_reports(shards, false);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_TRUE(merged->on_reference_clock);
  // The offsets are 0 and -30 s, and the skew is the distance between them, without a sign.
  EXPECT_EQ(merged->clock_skew, std::chrono::seconds(30));
  EXPECT_EQ(merged->start_spread, std::chrono::milliseconds(100));
  EXPECT_EQ(merged->report.elapsed_secs, 2.0);
  EXPECT_EQ(merged->started_at, run_start);
  // Without the offsets the same reports lie 30 s apart, beyond the tolerance.
  for (ShardReport& s : shards) s.clock_offset.reset();
  EXPECT_FALSE(merge_shard_reports(shards, false).has_value());
}

TEST(LoadMerge, InterruptedShardsAreNamed) {
  std::vector<ShardReport> shards(4);
  for (std::uint64_t i = 0; i < shards.size(); ++i) shards[i].shard = {i, 4};
  auto merged = merge_shard_reports(shards, false);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_FALSE(merged->report.interrupted);
  EXPECT_TRUE(merged->interrupted_shards.empty());
  shards[3].report.interrupted = true;
  shards[1].report.interrupted = true;
  // The input now begins with shard 3, followed by shard 1. The expected list is still 1, 3, so it
  // follows the shards' indices and not their places in the input.
  std::swap(shards[0], shards[3]);
  merged = merge_shard_reports(shards, false);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_TRUE(merged->report.interrupted);
  EXPECT_EQ(merged->interrupted_shards, (std::vector<std::uint64_t>{1, 3}));
}

}  // namespace
}  // namespace velmora::load
