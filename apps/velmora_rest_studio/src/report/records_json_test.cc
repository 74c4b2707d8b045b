#include "report/records_json.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::report {
namespace {

// A run without resends reads as it always did; one with them names their count last.
TEST(LoadReportJson, RetriesMemberOnlyWithResends) {
  load::LoadTestReport r{.target_url = "http://a/", .total_requests = 3, .successful = 3};
  auto plain = to_json(r);
  EXPECT_FALSE(plain.contains("retries"));
  EXPECT_EQ(plain.back(), "");  // the protocol, still last
  r.retries = 2;
  auto resent = to_json(r);
  EXPECT_EQ(resent.size(), plain.size() + 1);
  EXPECT_EQ(std::prev(resent.end()).key(), "retries");
  EXPECT_EQ(resent["retries"], 2);
}

}  // namespace
}  // namespace velmora::report
