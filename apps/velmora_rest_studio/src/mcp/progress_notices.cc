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
  if (value <= last_progress_) return true;
  if (last_sent_at_ >= 0.0 && progress.elapsed_secs - last_sent_at_ < least_interval_secs) return true;
  last_progress_ = value;
  last_sent_at_ = progress.elapsed_secs;
  return notify_(progress_notification(*token_, progress));
}

}  // namespace velmora::mcp
