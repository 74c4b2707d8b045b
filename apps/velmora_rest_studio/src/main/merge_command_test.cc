// Sharded load runs through the real program: shards started as the pods of an Indexed Job start them
// (JOB_COMPLETION_INDEX), against one loopback server, and merged by `velmora-studio merge`.
#include "executor/utc_time.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using nlohmann::json;
using velmora::testing::run_program;

class ShardedRun : public ::testing::Test {
 protected:
  // Every fifth request answered 503, so the counts per status show in the merge.
  velmora::testing::LoopbackServer server_{[this](const velmora::testing::SeenRequest&) {
    return velmora::testing::reply(served_++ % 5 == 4 ? 503 : 200, "ok");
  }};
  std::atomic<int> served_{0};

  // The shards of one run, started together as processes, each with its completion index; their stdout.
  std::vector<std::string> run_shards(int count, const std::vector<std::string>& load_options) {
    auto start_at = executor::format_utc_time(executor::utc_now() + std::chrono::milliseconds(500));
    std::vector<std::future<velmora::testing::ProcessResult>> shards;
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> args = {VELMORA_BINARY, "load", server_.url("/items")};
      args.insert(args.end(), load_options.begin(), load_options.end());
      args.insert(args.end(), {"--shard", "env/" + std::to_string(count), "--start-at", start_at, "--json"});
      shards.push_back(std::async(std::launch::async, [args, i] {
        return run_program(args, "", {"JOB_COMPLETION_INDEX=" + std::to_string(i), "NO_COLOR=1"});
      }));
    }
    std::vector<std::string> outputs;
    for (auto& shard : shards) {
      auto result = shard.get();
      EXPECT_EQ(result.exit_code, 0) << result.err;
      outputs.push_back(result.out);
    }
    return outputs;
  }
};

TEST_F(ShardedRun, MergedTotalIsWhatTheServerSawAndTheSumOfTheShards) {
  std::vector<std::string> outputs = run_shards(3, {"-c", "6", "-n", "200"});
  std::uint64_t sum = 0;
  std::vector<std::uint64_t> shares;
  std::string all;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    json shard = json::parse(outputs[i]);
    EXPECT_EQ(shard["shard"], (json{{"index", i}, {"count", 3}}));
    EXPECT_EQ(shard["options"]["total_requests"], 200) << "the whole run's options";
    shares.push_back(shard["total_requests"].get<std::uint64_t>());
    sum += shares.back();
    all += outputs[i];
  }
  EXPECT_EQ(shares, (std::vector<std::uint64_t>{67, 67, 66}));

  // All reports on standard input, one per line.
  auto merge = run_program({VELMORA_BINARY, "merge", "--json", "-"}, all, {"NO_COLOR=1"});
  ASSERT_EQ(merge.exit_code, 0) << merge.err;
  json merged = json::parse(merge.out);
  EXPECT_EQ(merged["total_requests"], 200);
  EXPECT_EQ(merged["total_requests"], served_.load());
  EXPECT_EQ(merged["total_requests"], sum);
  EXPECT_EQ(merged["successful"], 160);
  EXPECT_EQ(merged["failed"], 40);
  EXPECT_EQ(merged["status_counts"], (json{{"200", 160}, {"503", 40}}));
  EXPECT_EQ(merged["shards"], (json{{"count", 3}, {"merged", 3}, {"missing", json::array()}}));
  std::uint64_t in_histogram = 0;
  for (const json& pair : merged["latency_histogram"]) in_histogram += pair[1].get<std::uint64_t>();
  EXPECT_EQ(in_histogram, 200u);
}

TEST_F(ShardedRun, OneShardMergedAloneReportsWhatItReported) {
  std::vector<std::string> outputs = run_shards(1, {"-c", "2", "-n", "30"});
  auto merge = run_program({VELMORA_BINARY, "merge", "--json", "-"}, outputs[0]);
  ASSERT_EQ(merge.exit_code, 0) << merge.err;
  json shard = json::parse(outputs[0]);
  json merged = json::parse(merge.out);
  // Times are kept to the microsecond.
  EXPECT_NEAR(merged["elapsed_secs"].get<double>(), shard["elapsed_secs"].get<double>(), 1e-6);
  for (const char* member :
       {"target_url", "total_requests", "successful", "failed", "avg_latency_ms", "min_latency_ms",
        "max_latency_ms", "p50_ms", "p90_ms", "p99_ms", "status_counts", "error_counts", "latency_histogram",
        "protocol", "options", "started_at", "ended_at"})
    EXPECT_EQ(merged[member], shard[member]) << member;
}

TEST_F(ShardedRun, ReportsThatAreNotOneWholeRunAreRefused) {
  std::vector<std::string> outputs = run_shards(3, {"-c", "3", "-n", "9"});
  std::string dir = ::testing::TempDir();
  std::vector<std::string> files;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    files.push_back(dir + "/shard-" + std::to_string(i) + ".json");
    FILE* f = std::fopen(files.back().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(outputs[i].c_str(), f);
    std::fclose(f);
  }
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_contains;
    std::string err;
  };
  const Case cases[] = {
      {{files[0], files[2]}, 1, "", "ERROR: missing shard 1/3 (--allow-missing merges the others)\n"},
      {{"--allow-missing", files[0], files[2]}, 0, "Shards merged  : 2 of 3 (missing 1/3)\n", ""},
      {{files[0], files[1], files[2]}, 0, "Shards merged  : 3 of 3\nTotal Requests : 9\n", ""},
      {{files[0], files[1], files[1], files[2]}, 1, "", "ERROR: shard 1/3 is given twice\n"},
      {{files[0], dir + "/absent.json"},
       1,
       "",
       "ERROR: " + dir + "/absent.json: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {VELMORA_BINARY, "merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.out.find(c.out_contains), std::string::npos) << result.out;
    EXPECT_EQ(result.err, c.err);
  }
}

// Shard reports as files, each changed by `edit` first (nullptr leaves it as written, "" empties it).
std::vector<std::string> write_reports(const std::vector<std::string>& outputs, const std::string& name,
                                       const std::vector<std::function<void(json&)>>& edits) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    files.push_back(::testing::TempDir() + "/" + name + "-" + std::to_string(i) + ".json");
    std::string text = outputs[i];
    if (i < edits.size() && edits[i]) {
      json document = json::parse(text);
      edits[i](document);
      text = document.is_null() ? "" : document.dump() + "\n";
    }
    FILE* f = std::fopen(files.back().c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) continue;
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  return files;
}

TEST_F(ShardedRun, TheRunIdTheInterruptedShardsAndTheFilesLeftEmpty) {
  std::vector<std::string> outputs = run_shards(3, {"-c", "3", "-n", "9"});
  std::string id = json::parse(outputs[0])["run_id"];
  EXPECT_EQ(id.rfind("run-", 0), 0u) << id;
  for (const std::string& output : outputs) EXPECT_EQ(json::parse(output)["run_id"], id);

  auto merge = [](std::vector<std::string> args) {
    args.insert(args.begin(), {VELMORA_BINARY, "merge"});
    return run_program(args, "", {"NO_COLOR=1"});
  };
  // An interrupted shard is named in both reports.
  auto interrupted =
      write_reports(outputs, "interrupted", {nullptr, nullptr, [](json& d) { d["interrupted"] = true; }});
  auto merged = merge({"--json", interrupted[0], interrupted[1], interrupted[2]});
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  json report = json::parse(merged.out);
  EXPECT_EQ(report["run_id"], id);
  EXPECT_EQ(report["interrupted"], true);
  EXPECT_EQ(report["interrupted_shards"], json::array({2}));
  // The new members come last, after those merged reports had before.
  EXPECT_NE(merged.out.find(R"("run_id":")" + id +
                            R"(","interrupted":true,"interrupted_shards":[2],"start_spread_s":)"),
            std::string::npos)
      << merged.out;
  auto shown = merge({interrupted[0], interrupted[1], interrupted[2]});
  EXPECT_NE(shown.out.find("Interrupted in : 2/3 (their figures cover the requests that finished)\n"),
            std::string::npos)
      << shown.out;

  struct Case {
    std::vector<std::function<void(json&)>> edits;
    bool allow_missing;
    int exit_code;
    std::string err_contains;
  };
  const Case cases[] = {
      {{nullptr, [](json& d) { d["run_id"] = "another"; }},
       false,
       1,
       "ERROR: shard 1/3 belongs to run another"},
      {{nullptr, [](json& d) { d["failed"] = d["failed"].get<int>() + 1; }},
       false,
       1,
       "ERROR: shard 1/3's counts do not add up: "},
      {{nullptr, [](json& d) { d["body_sha256"] = std::string(64, 'a'); }},
       false,
       1,
       "ERROR: shard 1/3 sent another body than shard 0/3 (their SHA-256 digests differ)\n"},
      {{nullptr, [](json& d) { d["options"]["concurrency"] = 4; }},
       false,
       1,
       "ERROR: shard 1/3 was run with other options than shard 0/3: concurrency is 4 there, 3 here\n"},
      {{nullptr, [](json& d) { d = nullptr; }}, true, 0, "-1.json: empty; its shard counts as missing\n"},
      {{nullptr, [](json& d) { d = nullptr; }}, false, 1, "-1.json: empty, no shard report"},
      {{nullptr, nullptr,
        [](json& d) {
          for (const char* member : {"started_at", "ended_at"})
            d[member] = executor::format_utc_time(*executor::parse_utc_time(d[member].get<std::string>()) +
                                                  std::chrono::seconds(3));
        }},
       false,
       0,
       "WARNING: the shards started "},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto files = write_reports(outputs, "case" + std::to_string(n++), c.edits);
    if (c.allow_missing) files.insert(files.begin(), "--allow-missing");
    auto result = merge(files);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.err_contains), std::string::npos) << result.err;
    if (c.allow_missing)
      EXPECT_NE(result.out.find("Shards merged  : 2 of 3 (missing 1/3)\n"), std::string::npos);
  }
  // An absent file is a missing shard as well under --allow-missing.
  auto absent =
      merge({"--allow-missing", interrupted[0], ::testing::TempDir() + "/absent.json", interrupted[1]});
  EXPECT_EQ(absent.exit_code, 0) << absent.err;
  EXPECT_NE(absent.err.find("absent.json: no such file; its shard counts as missing\n"), std::string::npos);
  EXPECT_NE(absent.out.find("Shards merged  : 2 of 3 (missing 2/3)\n"), std::string::npos) << absent.out;

  // A run id given is every shard's.
  std::vector<std::string> named = run_shards(2, {"-c", "2", "-n", "4", "--run-id", "nightly-42"});
  for (const std::string& output : named) EXPECT_EQ(json::parse(output)["run_id"], "nightly-42");
}

// An HTTP-date of this moment, as a server's Date header gives it.
std::string http_date_now() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

TEST(ShardedClocks, ShardsStartOnTheSignalAndMeasureTheirClocksAgainstIt) {
  // The coordinator's start signal and the target in one server, dated by the real clock.
  std::atomic<int> asked{0};
  velmora::testing::LoopbackServer server{[&asked](const velmora::testing::SeenRequest& seen) {
    // The signal says go on its third asking: the shards wait for it.
    if (seen.target == "/go" && asked++ < 2) return velmora::testing::reply(503, "not yet");
    return velmora::testing::reply(200, "ok", {{"Date", http_date_now()}});
  }};
  std::string signal_file = ::testing::TempDir() + "/go-signal";
  std::fclose(std::fopen(signal_file.c_str(), "w"));
  constexpr int shards = 3;
  std::vector<std::future<velmora::testing::ProcessResult>> running;
  for (int i = 0; i < shards; ++i) {
    // The last shard waits for a file, as in a shared volume: it measures no clock.
    std::string signal = i == shards - 1 ? signal_file : server.url("/go");
    std::vector<std::string> args = {VELMORA_BINARY,
                                     "load",
                                     server.url("/items"),
                                     "-c",
                                     "3",
                                     "-n",
                                     "9",
                                     "--shard",
                                     std::to_string(i) + "/" + std::to_string(shards),
                                     "--wait-for",
                                     signal,
                                     "--json"};
    running.push_back(
        std::async(std::launch::async, [args] { return run_program(args, "", {"NO_COLOR=1"}); }));
  }
  std::string all;
  std::vector<json> reports;
  for (auto& shard : running) {
    auto result = shard.get();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    reports.push_back(json::parse(result.out));
    all += result.out;
  }
  EXPECT_GE(asked.load(), 3);
  for (int i = 0; i < shards - 1; ++i)
    EXPECT_NEAR(reports[i]["clock_offset_s"].get<double>(), 0.0, 1.5) << i;  // whole seconds in Date
  EXPECT_TRUE(reports[shards - 1]["clock_offset_s"].is_null());
  // Not every shard measured its clock: the merge keeps their own.
  auto merge = run_program({VELMORA_BINARY, "merge", "--json", "-"}, all, {"NO_COLOR=1"});
  ASSERT_EQ(merge.exit_code, 0) << merge.err;
  json merged = json::parse(merge.out);
  EXPECT_EQ(merged["on_reference_clock"], false);
  EXPECT_EQ(merged["total_requests"], 9);
}

}  // namespace
}  // namespace velmora::cli
