// RFC 3339 times: the start time shared by the shards, and the start and end a shard reports.
#include "executor/utc_time.h"

#include <gtest/gtest.h>

namespace velmora::executor {
namespace {

TEST(UtcTime, ReadsRfc3339AndWritesItInUtc) {
  struct Case {
    const char* text;
    const char* utc;  // nullptr when the text is refused
  };
  const Case cases[] = {
      {"2026-12-16T08:00:00Z", "2026-12-16T08:00:00.000000Z"},
      {"2026-12-16t08:00:00z", "2026-12-16T08:00:00.000000Z"},
      {"2026-12-16 08:00:00Z", "2026-12-16T08:00:00.000000Z"},
      {"2026-12-16T08:00:00.5Z", "2026-12-16T08:00:00.500000Z"},
      {"2026-12-16T08:00:00.123456789Z", "2026-12-16T08:00:00.123456Z"},  // beyond microseconds: dropped
      {"2026-12-16T09:30:00+01:30", "2026-12-16T08:00:00.000000Z"},
      {"2026-12-15T23:00:00-09:00", "2026-12-16T08:00:00.000000Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000000Z"},
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00.000000Z"},  // a leap second reads as the next one
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000000Z"},
      {"2026-12-16T08:00:00", nullptr},  // no offset
      {"2026-12-16T08:00Z", nullptr},
      {"2026-12-16", nullptr},
      {"2026-12-16T08:00:00.Z", nullptr},
      {"2026-12-16T08:00:00Z ", nullptr},
      {"2026-12-16T08:00:00+0100", nullptr},
      {"2025-02-29T00:00:00Z", nullptr},  // not a leap year
      {"2026-13-01T00:00:00Z", nullptr},
      {"2026-12-16T24:00:00Z", nullptr},
      {"2026-12-16T08:60:00Z", nullptr},
      {"now", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto time = parse_utc_time(c.text);
    if (c.utc == nullptr) {
      EXPECT_FALSE(time.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(time.has_value()) << c.text << ": " << time.error();
    EXPECT_EQ(format_utc_time(*time), c.utc) << c.text;
    EXPECT_EQ(parse_utc_time(format_utc_time(*time)), time) << c.text;
  }
}

TEST(UtcTime, RefusalsSayWhatWasExpected) {
  EXPECT_EQ(parse_utc_time("tomorrow").error(), "expected an RFC 3339 time such as 2026-12-16T08:00:00Z");
  EXPECT_EQ(parse_utc_time("2026-02-30T00:00:00Z").error(),
            "'2026-02-30T00:00:00Z' is not a valid date and time");
}

TEST(UtcTime, SleepsUntilAFutureTimeAndSaysHowLateAPastOneIs) {
  UtcTime soon = utc_now() + std::chrono::milliseconds(20);
  EXPECT_EQ(sleep_until(soon), std::chrono::microseconds{0});
  EXPECT_GE(utc_now(), soon);
  UtcTime past = utc_now() - std::chrono::seconds(5);
  EXPECT_GE(sleep_until(past), std::chrono::seconds(5));
}

}  // namespace
}  // namespace velmora::executor
