#pragma once
// "notifications/progress" for a tool call whose request carried params._meta.progressToken: a load
// run's or a collection run's figures while it lasts. "progress" is the requests done out of "total" requests
// asked, or, for a run bounded by its duration alone, the seconds elapsed out of the duration; "message" is
// the progress line of the terminal.
#include "load/records.h"
#include "mcp/answer_writer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>

namespace velmora::mcp {

// The notification for these figures.
nlohmann::json progress_notification(const nlohmann::json& token, const load::LoadProgress& progress);

class ProgressNotices {
 public:
  // Nothing is sent when the call carried no token (or there is nowhere to send).
  ProgressNotices(const nlohmann::json& call_params, Notify notify);

  bool wanted() const { return token_.has_value() && notify_ != nullptr; }

  // Sends the figures when the progress has grown and at least a quarter of a second has passed since
  // the last ones sent. False once the output is gone.
  bool operator()(const load::LoadProgress& progress);

  // A collection run's figures: requests done of the total, the message "done/total requests". Sent at
  // the same pace as a load run's, and always for the last request.
  bool count(std::uint64_t done, std::uint64_t total);

 private:
  std::optional<nlohmann::json> token_;
  Notify notify_;
  double last_progress_ = -1.0;
  double last_sent_at_ = -1.0;  // elapsed seconds of the run
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace velmora::mcp
