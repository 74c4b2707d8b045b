/*
 * Works out one process's part of a load run by arithmetic alone, without any exchange between the
 * shards. parse_shard reads which part this is, and shard_options then cuts users, requests and
 * rate down to it. The parts add up to the whole only if all processes start from the same options
 * and shard count, each with its own index. derived_run_id lets them agree on an id in the same
 * way, from equal texts.
 */
#include "load/shard.h"

#include "load/load.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace velmora::load {

namespace {

// Once only digits are left, from_chars reads the whole text, so a number too large for 64 bits is
// the one failure still possible.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace

// The count must not be 0; parse_shard refuses that. For 11 in 4 the base is 2 and the remainder
// 3, which gives 3, 3, 3 and 2.
std::uint64_t share_of(std::uint64_t total, Shard shard) {
  return total / shard.count + (shard.index < total % shard.count ? 1 : 0);
}

double share_of_rate(double rate, Shard shard) {
  // Below 2^53 a whole rate is exact as a count, so its shares add up to it exactly.
  constexpr double exact_limit = 9007199254740992.0;
  // The range is checked before the cast, which is undefined for a double that does not fit. NaN
  // fails the comparisons and goes to the division.
  if (rate >= 0.0 && rate < exact_limit && std::trunc(rate) == rate)
    return static_cast<double>(share_of(static_cast<std::uint64_t>(rate), shard));
  return rate / static_cast<double>(shard.count);
}

std::expected<LoadOptions, std::string> shard_options(LoadOptions whole, Shard shard) {
  // With at least as many users as shards, even the highest index gets one. A concurrency of 0
  // passes and stays 0. Requests have no such check, so a shard's share of them may be 0.
  if (whole.concurrency > 0 && whole.concurrency < shard.count)
    return std::unexpected(
        fmt::format("{} virtual users cannot be split into {} shards: each shard needs one",
                    whole.concurrency, shard.count));
  whole.concurrency = share_of(whole.concurrency, shard);
  // A run bounded by its duration alone stays so in every shard.
  if (whole.total_requests) whole.total_requests = share_of(*whole.total_requests, shard);
  if (whole.rate) whole.rate = share_of_rate(*whole.rate, shard);
  return whole;
}

std::string derived_run_id(std::string_view options, std::string_view start_at) {
  // FNV-1a over both texts, a zero byte between them: stable across builds and machines.
  std::uint64_t hash = 14695981039346656037ull;
  // The multiplication is meant to overflow: unsigned arithmetic wraps modulo 2^64, which is part
  // of the hash.
  auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (char c : options) add(static_cast<unsigned char>(c));
  // Without the separator, "ab" with "c" and "a" with "bc" would give the same id.
  add(0);
  for (char c : start_at) add(static_cast<unsigned char>(c));
  return fmt::format("run-{:016x}", hash);
}

std::expected<Shard, std::string> parse_shard(std::string_view text, const char* job_index) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::unexpected("expected I/N or env/N, such as 0/4");
  // The count is read before the index, so "0/0" is answered with the message about the number of
  // shards. Only the first slash splits, which leaves "4/5" as the count of "1/4/5" and gets it
  // refused.
  auto count = whole_number(text.substr(slash + 1));
  if (!count) return std::unexpected("expected I/N or env/N, such as 0/4");
  if (*count == 0) return std::unexpected("the number of shards must be at least 1");
  std::string_view index_text = text.substr(0, slash);
  std::optional<std::uint64_t> index;
  // An exact match in lower case. job_index is read only in this branch, so an explicit index
  // works whether or not the variable is set.
  if (index_text == "env") {
    if (job_index == nullptr) return std::unexpected("JOB_COMPLETION_INDEX is not set");
    index = whole_number(job_index);
    if (!index) return std::unexpected(fmt::format("JOB_COMPLETION_INDEX '{}' is not an index", job_index));
  } else {
    index = whole_number(index_text);
    if (!index) return std::unexpected("expected I/N or env/N, such as 0/4");
  }
  if (*index >= *count)
    return std::unexpected(
        fmt::format("shard index {} is not below the number of shards {}", *index, *count));
  return Shard{*index, *count};
}

}  // namespace velmora::load
