#pragma once
// The start signal of a sharded run: each shard, once ready, waits until the coordinator's URL answers
// 200 (or a file appears, as in a shared volume), so that shards start on one event rather than on their
// clocks; the answer's Date header measures this machine's clock against the coordinator's.
#include "executor/executor.h"
#include "executor/utc_time.h"

#include <chrono>
#include <optional>
#include <string>

namespace velmora::cli {

struct StartSignal {
  // The coordinator's clock less this machine's, when its answer carried a Date header.
  std::optional<std::chrono::microseconds> clock_offset;
};

// Waits for the signal at `where`: an http:// or https:// URL until it answers 200, otherwise a file path
// until the file exists. It asks again every 100 ms; the run's deadline bounds the wait.
StartSignal wait_for_start(const executor::HttpClient& client, const std::string& where,
                           const http::TransferSettings& settings);

// The offset of a clock that read `sent` and `received` around an answer dated `date` (an HTTP-date,
// whole seconds): the date's second taken at its middle, against the midpoint of the exchange.
std::optional<std::chrono::microseconds> clock_offset_of(const std::string& date, executor::UtcTime sent,
                                                         executor::UtcTime received);

}  // namespace velmora::cli
