// How a run is split into shards, and how a shard is named on the command line.
#include "load/shard.h"
#include "load/load.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <vector>

namespace velmora::load {
namespace {

TEST(LoadShard, SharesAddUpToTheWholeRun) {
  // The largest total, an odd number, split in 2: a formula that first added to the total in order
  // to round up would overflow here.
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t total;
    std::uint64_t count;
    std::vector<std::uint64_t> shares;
  };
  const Case cases[] = {
      {0, 1, {0}},
      {0, 3, {0, 0, 0}},
      {5, 1, {5}},
      {12, 4, {3, 3, 3, 3}},  // no remainder
      {10, 3, {4, 3, 3}},     // the remainder goes to the lowest indices
      {11, 4, {3, 3, 3, 2}},
      {2, 5, {1, 1, 0, 0, 0}},  // more shards than requests: the last ones get none
      {7, 7, {1, 1, 1, 1, 1, 1, 1}},
      {most, 2, {most / 2 + 1, most / 2}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> shares;
    // The shares are compared in index order, so the test fixes not only their sizes but also
    // which shards take the remainder.
    for (std::uint64_t i = 0; i < c.count; ++i) shares.push_back(share_of(c.total, Shard{i, c.count}));
    EXPECT_EQ(shares, c.shares) << c.total << " in " << c.count;
    std::uint64_t sum = 0;
    for (auto s : shares) sum += s;
    // Adding up what was returned checks the sum rule apart from the shares written in the table.
    EXPECT_EQ(sum, c.total) << c.total << " in " << c.count;
  }
}

TEST(LoadShard, RatesSplitLikeCountsWhenWhole) {
  struct Case {
    double rate;
    std::uint64_t count;
    std::vector<double> shares;
  };
  // Whole rates follow the count rule, so 1.0 in 2 leaves the second shard a rate of 0, while 2.5
  // is simply divided. The shares are all exact as doubles, which is why the vectors can be
  // compared with ==.
  const Case cases[] = {
      {10.0, 3, {4.0, 3.0, 3.0}},
      {200.0, 4, {50.0, 50.0, 50.0, 50.0}},
      {1.0, 2, {1.0, 0.0}},
      {2.5, 2, {1.25, 1.25}},
  };
  for (const Case& c : cases) {
    std::vector<double> shares;
    for (std::uint64_t i = 0; i < c.count; ++i) shares.push_back(share_of_rate(c.rate, Shard{i, c.count}));
    EXPECT_EQ(shares, c.shares) << c.rate << " in " << c.count;
  }
}

TEST(LoadShard, AShardSendsItsShareOfRequestsAndUsers) {
  // Neither number divides by 3: the users split into 4, 3 and 3, the requests into 334, 334 and
  // 333.
  LoadOptions whole{.url = "http://x/", .method = "POST", .concurrency = 10, .total_requests = 1001};
  std::uint64_t users = 0, requests = 0;
  for (std::uint64_t i = 0; i < 3; ++i) {
    auto mine = shard_options(whole, Shard{i, 3});
    ASSERT_TRUE(mine.has_value()) << mine.error();
    // The settings that are not counts must reach each shard unchanged.
    EXPECT_EQ(mine->url, whole.url);
    EXPECT_EQ(mine->method, whole.method);
    users += mine->concurrency;
    requests += *mine->total_requests;
  }
  EXPECT_EQ(users, 10u);
  EXPECT_EQ(requests, 1001u);
  // One user fewer than shards. The refusal does not depend on the index: shard 0 gets it too,
  // although its own share would be 1.
  whole.concurrency = 3;
  EXPECT_EQ(shard_options(whole, Shard{0, 4}).error(),
            "3 virtual users cannot be split into 4 shards: each shard needs one");
  // A concurrency of 0 is left for the engine to refuse in its own words.
  whole.concurrency = 0;
  // The check for too few users lets 0 through, and the share of 0 is 0.
  EXPECT_EQ(shard_options(whole, Shard{1, 4})->concurrency, 0u);
}

TEST(LoadShard, ParsesIndexOverCountOrTheJobIndex) {
  struct Case {
    const char* text;
    const char* job_index;  // JOB_COMPLETION_INDEX, nullptr when unset
    // Left empty in the refused cases, where it is not compared.
    Shard shard;
    const char* error;  // nullptr when the text is accepted
  };
  // The refusals cover each step of the parser: a missing slash, an empty or signed number, a
  // second slash, "env" in the wrong case, and a count of twenty digits that passes the digit
  // check but does not fit 64 bits. An index equal to the count is refused from either source.
  const Case cases[] = {
      {"0/4", nullptr, {0, 4}, nullptr},
      {"3/4", "1", {3, 4}, nullptr},  // an explicit index wins over the variable
      {"0/1", nullptr, {0, 1}, nullptr},
      {"env/4", "2", {2, 4}, nullptr},
      {"env/4", "0", {0, 4}, nullptr},
      {"4/4", nullptr, {}, "shard index 4 is not below the number of shards 4"},
      {"env/4", "4", {}, "shard index 4 is not below the number of shards 4"},
      {"0/0", nullptr, {}, "the number of shards must be at least 1"},
      {"env/4", nullptr, {}, "JOB_COMPLETION_INDEX is not set"},
      {"env/4", "", {}, "JOB_COMPLETION_INDEX '' is not an index"},
      {"env/4", "-1", {}, "JOB_COMPLETION_INDEX '-1' is not an index"},
      {"4", nullptr, {}, "expected I/N or env/N, such as 0/4"},
      {"/4", nullptr, {}, "expected I/N or env/N, such as 0/4"},
      {"1/", nullptr, {}, "expected I/N or env/N, such as 0/4"},
      {"+1/4", nullptr, {}, "expected I/N or env/N, such as 0/4"},
      {"1/4/5", nullptr, {}, "expected I/N or env/N, such as 0/4"},
      {"ENV/4", "1", {}, "expected I/N or env/N, such as 0/4"},
      {"1/99999999999999999999", nullptr, {}, "expected I/N or env/N, such as 0/4"},
  };
  for (const Case& c : cases) {
    auto shard = parse_shard(c.text, c.job_index);
    if (c.error == nullptr) {
      // The value or the error may be read only after this check, since std::expected holds just
      // one of them.
      ASSERT_TRUE(shard.has_value()) << c.text << ": " << shard.error();
      EXPECT_EQ(*shard, c.shard) << c.text;
    } else {
      ASSERT_FALSE(shard.has_value()) << c.text;
      // shard.error() is a std::string, so this compares the text and not the pointer.
      EXPECT_EQ(shard.error(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace velmora::load
