#include "main/load_output.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::cli {
namespace {

const std::string equals_rule(60, '=');
const std::string dash_rule(60, '-');

load::LoadTestReport sample() {
  return load::LoadTestReport{.target_url = "http://a/",
                              .total_requests = 200,
                              .successful = 150,
                              .failed = 50,
                              .elapsed_secs = 1.23456,
                              .requests_per_sec = 162.0005,
                              .avg_latency_ms = 12.346,
                              .min_latency_ms = 1.0,
                              .max_latency_ms = 99.0,
                              .p50_ms = 10.0,
                              .p90_ms = 20.005,
                              .p99_ms = 1234.5};
}

TEST(LoadOutput, HeaderUnstyledAndStyled) {
  EXPECT_EQ(load_header_text("http://127.0.0.1:8080/x", 20, 200, false),
            equals_rule + "\n  🚀 LAUNCHING VELMORA STRESS SPIKE LOAD RUNNER\n" + equals_rule +
                "\n"
                "Target URL     : http://127.0.0.1:8080/x\n"
                "Concurrency    : 20 Virtual Users\n"
                "Total Requests : 200\n"
                "Firing requests...\n");
  EXPECT_EQ(load_header_text("http://h/", 5, 0, true),
            "\x1b[36m" + equals_rule +
                "\x1b[0m\n\x1b[1;32m  🚀 LAUNCHING VELMORA STRESS SPIKE LOAD RUNNER\x1b[0m\n" + "\x1b[36m" +
                equals_rule +
                "\x1b[0m\n"
                "Target URL     : \x1b[36mhttp://h/\x1b[0m\n"
                "Concurrency    : \x1b[33m5\x1b[0m Virtual Users\n"
                "Total Requests : \x1b[1;37m0\x1b[0m\n"
                "\x1b[2mFiring requests...\x1b[0m\n");
}

TEST(LoadOutput, HeaderTotalIsTheNumberGiven) {
  EXPECT_NE(load_header_text("http://h/", 1, 18446744073709551615u, false)
                .find("Total Requests : 18446744073709551615\n"),
            std::string::npos);
  EXPECT_NE(load_header_text("http://h/", 1, std::nullopt, false).find("Total Requests : unlimited\n"),
            std::string::npos);
}

TEST(LoadOutput, ReportUnstyledAndStyled) {
  EXPECT_EQ(load_report_text(sample(), false), dash_rule +
                                                   "\n"
                                                   "Completed in   : 1.235 seconds\n"
                                                   "Throughput     : 162.0 req/sec\n"
                                                   "Success (2xx)  : 150\n"
                                                   "Failed         : 50\n"
                                                   "Avg Latency    : 12.35 ms\n"
                                                   "p50 Latency    : 10.00 ms\n"
                                                   "p90 Latency    : 20.00 ms\n"
                                                   "p99 Latency    : 1234.50 ms\n" +
                                                   equals_rule + "\n");
  EXPECT_EQ(load_report_text(sample(), true), "\x1b[32m" + dash_rule +
                                                  "\x1b[0m\n"
                                                  "Completed in   : 1.235 seconds\n"
                                                  "Throughput     : \x1b[1;32m162.0\x1b[0m req/sec\n"
                                                  "Success (2xx)  : \x1b[32m150\x1b[0m\n"
                                                  "Failed         : \x1b[31m50\x1b[0m\n"
                                                  "Avg Latency    : 12.35 ms\n"
                                                  "p50 Latency    : 10.00 ms\n"
                                                  "p90 Latency    : 20.00 ms\n"
                                                  "p99 Latency    : 1234.50 ms\n"
                                                  "\x1b[36m" +
                                                  equals_rule + "\x1b[0m\n");
}

TEST(LoadOutput, ZeroRequestReportShowsZeros) {
  load::LoadTestReport zeros{.target_url = "http://a/", .elapsed_secs = 0.0000004};
  EXPECT_EQ(load_report_text(zeros, false), dash_rule +
                                                "\n"
                                                "Completed in   : 0.000 seconds\n"
                                                "Throughput     : 0.0 req/sec\n"
                                                "Success (2xx)  : 0\n"
                                                "Failed         : 0\n"
                                                "Avg Latency    : 0.00 ms\n"
                                                "p50 Latency    : 0.00 ms\n"
                                                "p90 Latency    : 0.00 ms\n"
                                                "p99 Latency    : 0.00 ms\n" +
                                                equals_rule + "\n");
}

// Resends show after the failures, aligned with them, only when there were any.
TEST(LoadOutput, RetriedLineOnlyWithResends) {
  load::LoadTestReport r = sample();
  EXPECT_EQ(load_failures_text(r, false), "");
  r.error_counts = {{"connection closed", 2}};
  r.retries = 7;
  EXPECT_EQ(load_failures_text(r, false),
            "Error          : 2 connection closed\n"
            "Retried        : 7 sent again after a reused connection closed unanswered\n");
}

}  // namespace
}  // namespace velmora::cli
