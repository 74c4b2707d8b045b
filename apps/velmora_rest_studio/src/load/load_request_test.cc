#include "load/load_request.h"

#include <gtest/gtest.h>

namespace velmora::load {
namespace {

// The count: as given, else the default, else none when a duration alone bounds the run.
TEST(LoadRequest, TheCountAndTheDuration) {
  struct Case {
    std::optional<std::uint64_t> given;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<std::uint64_t> total;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, default_total_requests},
      {std::nullopt, std::chrono::seconds(5), std::nullopt},
      {7, std::nullopt, 7},
      {7, std::chrono::seconds(5), 7},
      {0, std::chrono::seconds(5), 0},
      {18446744073709551615u, std::chrono::seconds(5), 18446744073709551615u},
  };
  for (const Case& c : cases) {
    LoadOptions options =
        load_options({.url = "http://x/", .total_requests = c.given, .duration = c.duration});
    EXPECT_EQ(options.total_requests, c.total) << c.given.value_or(0);
    EXPECT_EQ(options.duration, c.duration);
  }
}

TEST(LoadRequest, EveryOtherMemberAsAsked) {
  LoadOptions plain = load_options({.url = "http://x/"});
  EXPECT_EQ(plain.method, default_method);
  EXPECT_EQ(plain.concurrency, default_concurrency);
  EXPECT_EQ(plain.streams, 1u);
  EXPECT_FALSE(plain.body || plain.rate || plain.duration);

  http::TransferSettings transfer{.total_timeout = std::chrono::milliseconds(2500), .verify = false};
  LoadOptions asked = load_options({.url = "http://x/",
                                    .method = "POST",
                                    .concurrency = 3,
                                    .total_requests = 9,
                                    .headers = {{"x-a", "1"}},
                                    .body = "b",
                                    .transfer = transfer,
                                    .streams = 4,
                                    .rate = 12.5});
  EXPECT_EQ(asked.url, "http://x/");
  EXPECT_EQ(asked.method, "POST");
  EXPECT_EQ(asked.concurrency, 3u);
  EXPECT_EQ(asked.total_requests, 9u);
  EXPECT_EQ(asked.headers, (http::HeaderFields{{"x-a", "1"}}));
  EXPECT_EQ(asked.body, "b");
  EXPECT_EQ(asked.transfer.total_timeout, std::chrono::milliseconds(2500));
  EXPECT_FALSE(asked.transfer.verify);
  EXPECT_EQ(asked.streams, 4u);
  EXPECT_EQ(asked.rate, 12.5);
}

}  // namespace
}  // namespace velmora::load
