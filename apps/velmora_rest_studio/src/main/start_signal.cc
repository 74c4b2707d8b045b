/*
 * Blocks until a start event happens, polling either for a file or for an HTTP 200, with no limit
 * of its own. The URL path stamps the clock on both sides of each request, so the answer that ends
 * the wait also yields the clock offset.
 */
#include "main/start_signal.h"

#include "runtime/runtime.h"

#include <curl/curl.h>

#include <filesystem>
#include <system_error>
#include <thread>

namespace velmora::cli {

namespace {

constexpr std::chrono::milliseconds poll_interval{100};

bool is_url(const std::string& where) {
  return where.starts_with("http://") || where.starts_with("https://");
}

}  // namespace

std::optional<std::chrono::microseconds> clock_offset_of(const std::string& date, executor::UtcTime sent,
                                                         executor::UtcTime received) {
  // curl_getdate gives -1 for a date it cannot parse, which means no offset, not a failed start.
  time_t seconds = curl_getdate(date.c_str(), nullptr);
  if (seconds < 0) return std::nullopt;
  // Sent at 10.0 s, received at 10.2 s, dated 12 s: 12.5 - 10.1 = +2.4 s.
  auto reference = executor::UtcTime(std::chrono::seconds(seconds)) + std::chrono::milliseconds(500);
  auto local = sent + (received - sent) / 2;
  return std::chrono::duration_cast<std::chrono::microseconds>(reference - local);
}

StartSignal wait_for_start(const executor::HttpClient& client, const std::string& where,
                           const http::TransferSettings& settings) {
  if (!is_url(where)) {
    // With an error code, a failed lookup counts as "not there yet" instead of throwing.
    std::error_code failure;
    while (!std::filesystem::exists(where, failure)) std::this_thread::sleep_for(poll_interval);
    return {};
  }
  for (;;) {
    executor::UtcTime sent = executor::utc_now();
    auto answer =
        runtime::block_on(executor::execute_request(client, "GET", where, {}, std::nullopt, settings));
    executor::UtcTime received = executor::utc_now();
    // A failed request or another status just means another round.
    if (answer && answer->status == 200) {
      auto date = answer->response_headers.find("date");
      if (date == answer->response_headers.end()) return {};
      return {clock_offset_of(date->second, sent, received)};
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

}  // namespace velmora::cli
