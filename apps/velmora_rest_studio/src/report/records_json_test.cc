#include "report/records_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // Still last with the members the command line and the tools add after the report's own.
  auto with_options = to_json(r, load::LoadOptions{.url = "http://a/"});
  EXPECT_EQ(std::prev(with_options.end()).key(), "retries");
  std::vector<load::Threshold> thresholds{*load::parse_threshold("error_count==0")};
  auto judged = to_json(r, thresholds);
  EXPECT_EQ(std::prev(judged.end()).key(), "retries");
}

}  // namespace
}  // namespace velmora::report
