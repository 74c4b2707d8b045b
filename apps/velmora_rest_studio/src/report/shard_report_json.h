#pragma once
// The JSON of a shard's load report: the load report, then the shard, the whole run's options and the
// shard's start and end; read back by the merge. And the JSON of the merged report.
#include "load/merge.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace velmora::report {

// The members a shard adds after its load report's: "shard" {"index", "count"}, "started_at", "ended_at",
// "run_id", "clock_offset_s" (the reference clock less the shard's, null when not measured), "body_sha256"
// (null without a body).
void add_shard_members(nlohmann::ordered_json& report, load::Shard shard, executor::UtcTime started_at,
                       executor::UtcTime ended_at, const std::string& run_id = {},
                       std::optional<std::chrono::microseconds> clock_offset = {},
                       const std::string& body_sha256 = {});

// A shard report as `load --shard … --json` writes it. The options are kept as canonical text (keys
// sorted, no white space), so that the reports of one run compare equal however they were written.
std::expected<load::ShardReport, std::string> read_shard_report(const nlohmann::json& document);

// The merged report: the load report's members, the whole run's options, then "shards" {"count",
// "merged", "missing"}, "started_at", "ended_at", "run_id", "interrupted" (whether any shard was) and
// "interrupted_shards" (their indices), "start_spread_s", "on_reference_clock" and "clock_skew_s".
nlohmann::ordered_json to_json(const load::MergedReport& merged);

}  // namespace velmora::report
