#pragma once
// One shard of a load run spread over several processes or machines: which part this process runs, and
// its share of each count, so that the shards add up exactly to the whole run (load.h gives a shard's
// options).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmora::load {

struct Shard {
  std::uint64_t index = 0;  // 0-based, below count
  std::uint64_t count = 1;
  friend bool operator==(const Shard&, const Shard&) = default;
};

// The part of `total` that `shard` takes: the base share total / count, plus one of the remainder when
// the shard's index is below it. The shares of all indices add up to total.
std::uint64_t share_of(std::uint64_t total, Shard shard);

// A rate in requests per second: whole rates split as counts do; a fractional rate in equal parts.
double share_of_rate(double rate, Shard shard);

// The id of a run none was given for: a digest of its options' canonical text and of its start time, so
// that the shards of one run derive the same id and those of another run (almost always) another.
std::string derived_run_id(std::string_view options, std::string_view start_at);

// "I/N" with I below N, or "env/N" with I taken from `job_index`: the value of JOB_COMPLETION_INDEX,
// which Kubernetes sets in every pod of an Indexed Job (nullptr when the variable is unset).
std::expected<Shard, std::string> parse_shard(std::string_view text, const char* job_index);

}  // namespace velmora::load
