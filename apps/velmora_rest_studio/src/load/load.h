#pragma once
// The load test engine: one run of many requests with bounded concurrency, and its report. The rest of
// the program uses this header and the engine's other public ones (load_request.h, shard.h, merge.h,
// progress_text.h); the others here are the engine's own.
#include <velmora/http/client.h>
#include "load/records.h"
#include "load/shard.h"

#include <array>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::load {

// The methods shell completion offers for a run; any other token goes out as typed too (see load_method).
inline constexpr std::array<std::string_view, 2> load_methods{"GET", "POST"};

// The method a run sends for the one given: any token, upper-cased, as a request sends it
// (http::request_method); the refusal text for anything else.
std::expected<std::string, std::string> load_method(std::string_view given);

// Values the engine will not run: concurrency 0, or more concurrency or requests than it can honour (no
// count: the duration bounds the run). Returns the reason, or nothing when the run can go ahead.
std::optional<std::string> refuse_load_test(std::uint64_t concurrency,
                                            std::optional<std::uint64_t> total_requests);

// What the command line checks before a run starts, so that it can refuse it as a usage error: the
// refusals above, a method that is not a token, a URL no request of the run could be sent to (not an
// absolute http:// or https:// URL with a host), which the engine itself counts as one failure per request,
// and a client certificate its TLS connections could not show.
std::optional<std::string> refuse_load_options(const LoadOptions& options);

// Fires total_requests requests (without a count, until the duration or an interrupt ends the run) with at
// most `concurrency` in flight, each with the method given (see load_method). Refused values (see above), a
// rate that is not a positive number and a method that is not a token give the refusal text; otherwise
// always a report.
asio::awaitable<std::expected<LoadTestReport, std::string>> run_load_test(const http::Client& client,
                                                                          LoadOptions options,
                                                                          LoadWatch watch);

// The part of a run that `shard` sends: its shares of the requests and of the virtual users, everything
// else as asked. Refused when there are fewer virtual users than shards (each shard needs one).
std::expected<LoadOptions, std::string> shard_options(LoadOptions whole, Shard shard);

// `value` added `count` times to `sum`, one addition at a time as doubles round, in time that does not
// follow the count (a non-negative value).
double repeated_sum(double sum, double value, std::uint64_t count);

// The latency at index n×p of the sorted list of the histogram's n latencies; none when there is none.
std::optional<std::uint64_t> percentile_micros(const LatencyHistogram& histogram, std::uint64_t n, double p);

// Steps 8-12 of a run: the report's figures from counts, wall time and the latency distribution, which
// the report keeps. The figures are those of the sorted list of every latency in milliseconds: its first
// and last, the mean summed in ascending order, the element at index n×p for each percentile.
LoadTestReport summarize_load_test(std::string target_url, std::uint64_t total_requests,
                                   std::uint64_t successful, std::uint64_t failed, double elapsed_secs,
                                   LatencyHistogram latencies);

// The percentile p (0 to 1) of a distribution in milliseconds, by the rule of the report's own.
double latency_percentile(const LatencyHistogram& histogram, double p);

}  // namespace velmora::load
