/*
 * Turns the figures of a running call into progress notifications and thins them out before they
 * reach the client. The constructor keeps the token found in the call's _meta; without one of a
 * usable type, both ways in return true and send nothing. Otherwise they compare the new figures
 * with the last ones sent, record them and return what notify_ returns, so the caller learns when
 * the output is gone.
 */
#include "mcp/progress_notices.h"

#include "json/json_members.h"
#include "load/progress_text.h"

#include <cmath>

namespace velmora::mcp {

using nlohmann::json;
using velmora::json::member;

namespace {

constexpr double least_interval_secs = 0.25;

bool by_time(const load::LoadProgress& p) {
  return !p.total.has_value();
}

// Tenths of a second: the figure stays readable and still grows at every notice.
double progress_value(const load::LoadProgress& p) {
  // 1.27 elapsed seconds give floor(12.7) / 10 = 1.2.
  return by_time(p) ? std::floor(p.elapsed_secs * 10.0) / 10.0 : static_cast<double>(p.done);
}

}  // namespace

json progress_notification(const json& token, const load::LoadProgress& p) {
  json params{{"progressToken", token}, {"message", load::progress_text(p)}};
  if (by_time(p)) {
    params["progress"] = progress_value(p);
    params["total"] = p.duration_secs;
  } else {
    params["progress"] = p.done;
    params["total"] = *p.total;
  }
  return json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", std::move(params)}};
}

ProgressNotices::ProgressNotices(const json& call_params, Notify notify) : notify_(std::move(notify)) {
  const json* meta = member(call_params, "_meta");
  const json* token = meta != nullptr ? member(*meta, "progressToken") : nullptr;
  // The protocol's tokens are strings or integers.
  if (token != nullptr && (token->is_string() || token->is_number_integer())) token_ = *token;
}

bool ProgressNotices::operator()(const load::LoadProgress& progress) {
  if (!wanted()) return true;
  double value = progress_value(progress);
  // last_progress_ starts at -1, so a first figure of 0 still goes out; a repeated one does not.
  if (value <= last_progress_) return true;
  if (last_sent_at_ >= 0.0 && progress.elapsed_secs - last_sent_at_ < least_interval_secs) return true;
  last_progress_ = value;
  last_sent_at_ = progress.elapsed_secs;
  return notify_(progress_notification(*token_, progress));
}

bool ProgressNotices::count(std::uint64_t done, std::uint64_t total) {
  if (!wanted()) return true;
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // The last request skips the wait, or a fast run could end with its final count unsent. Before
  // the first notice last_sent_at_ is negative and nothing is held back.
  if (done != total && last_sent_at_ >= 0.0 && elapsed - last_sent_at_ < least_interval_secs) return true;
  last_progress_ = static_cast<double>(done);
  last_sent_at_ = elapsed;
  json params{{"progressToken", *token_},
              {"progress", done},
              {"total", total},
              {"message", std::to_string(done) + "/" + std::to_string(total) + " requests"}};
  return notify_(
      json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", std::move(params)}});
}

}  // namespace velmora::mcp
