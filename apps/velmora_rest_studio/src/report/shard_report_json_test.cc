// Shard reports read back for the merge: what a shard writes reads back as it was, and faults name the
// member at fault.
#include "report/shard_report_json.h"
#include "report/records_json.h"

#include <gtest/gtest.h>

namespace velmora::report {
namespace {

using nlohmann::json;
using velmora::json::Layout;
using velmora::json::write;

// Goes through the real writers and back through a parse, so the tests read the same text a shard
// writes. The result is a valid report: FaultsNameTheMember needs one whose only fault is the one
// it puts in.
json written_shard() {
  load::LoadTestReport report;
  report.target_url = "http://x/";
  report.total_requests = 5;
  report.successful = 4;
  report.failed = 1;
  report.status_counts = {{200, 4}, {500, 1}};
  report.error_counts = {};
  report.latency_histogram = {{250, 2}, {1200, 3}};
  report.protocol = "HTTP/1.1";
  // The whole run asks for 20 requests while this shard reports 5, so a reader that mixed up the
  // options and the shard's own counts would fail the test.
  load::LoadOptions whole{.url = "http://x/", .concurrency = 8, .total_requests = 20};
  auto document = to_json(report, whole);
  auto started = *executor::parse_utc_time("2026-12-16T08:00:00Z");
  // Indices count from 0, so with a count of 4 the last valid index is 3; the end lies 1500 ms
  // after the start, which reads back as 08:00:01.5.
  add_shard_members(document, {2, 4}, started, started + std::chrono::milliseconds(1500));
  return json::parse(write(document, Layout::compact));
}

TEST(ShardReportJson, ReadsWhatAShardWrites) {
  auto shard = read_shard_report(written_shard());
  ASSERT_TRUE(shard.has_value()) << shard.error();
  EXPECT_EQ(shard->shard, (load::Shard{2, 4}));
  EXPECT_EQ(shard->report.total_requests, 5u);
  EXPECT_EQ(shard->report.status_counts, (std::map<std::uint16_t, std::uint64_t>{{200, 4}, {500, 1}}));
  EXPECT_EQ(shard->report.latency_histogram, (load::LatencyHistogram{{250, 2}, {1200, 3}}));
  EXPECT_EQ(shard->report.protocol, "HTTP/1.1");
  // Compared character by character, because the merge matches reports by this text: keys in
  // sorted order, and options left unset present as null instead of absent.
  EXPECT_EQ(
      shard->run_options,
      R"({"body_bytes":null,"cacert":null,"concurrency":8,"duration_s":null,"headers":{},"insecure":false,)"
      R"("method":"GET","rate":null,"threads":null,"timeout_s":30.0,"total_requests":20,"url":"http://x/"})");
  EXPECT_EQ(executor::format_utc_time(shard->started_at), "2026-12-16T08:00:00.000000Z");
  EXPECT_EQ(executor::format_utc_time(shard->ended_at), "2026-12-16T08:00:01.500000Z");
}

TEST(ShardReportJson, FaultsNameTheMember) {
  struct Case {
    void (*spoil)(json&);
    const char* error;
  };
  // Each case makes one change to a valid document and gives the whole message expected for it.
  const Case cases[] = {
      {[](json& d) { d.erase("shard"); },
       "not a shard's report (no \"shard\": run load with --shard and --json)"},
      {[](json& d) { d.erase("total_requests"); }, "not a shard's report: \"total_requests\" is missing"},
      {[](json& d) { d["failed"] = -1; }, "not a shard's report: \"failed\" is not a whole number"},
      {[](json& d) { d["status_counts"]["2xx"] = 1; },
       "not a shard's report: \"status_counts\" holds \"2xx\": 1"},
      {[](json& d) {
         // Both inner lists start with a number, so the library builds an array of arrays here,
         // not an object.
         d["latency_histogram"] = {{1200, 3}, {250, 2}};
       },
       "not a shard's report: \"latency_histogram\" is not in ascending order"},
      {[](json& d) { d["latency_histogram"] = {{1200}}; },
       "not a shard's report: \"latency_histogram\" holds [1200], not [microseconds, count]"},
      {[](json& d) { d["shard"]["index"] = 4; }, "not a shard's report: \"shard\" names index 4 of 4"},
      {[](json& d) { d["shard"].erase("count"); }, "not a shard's report: \"shard\": \"count\" is missing"},
      {[](json& d) { d["started_at"] = "yesterday"; },
       "not a shard's report: \"started_at\": expected an RFC 3339 time such as 2026-12-16T08:00:00Z"},
      {[](json& d) { d["ended_at"] = "2026-12-16T07:00:00Z"; },
       "not a shard's report: it ends before it starts"},
      {[](json& d) { d = json::array(); }, "not a load report (not a JSON object)"},
  };
  for (const Case& c : cases) {
    // Written anew for each case, since spoil changes the document in place and one fault would
    // hide the next.
    json document = written_shard();
    c.spoil(document);
    auto shard = read_shard_report(document);
    // Must stop the test here: error() may not be called on a result that holds a value.
    ASSERT_FALSE(shard.has_value()) << c.error;
    EXPECT_EQ(shard.error(), c.error);
  }
}

}  // namespace
}  // namespace velmora::report
