#pragma once
// From one received request to its answer: the local-origin guard, the route table and the API actions
// (execute, load, import, run).
#include "load/records.h"
#include "load/threshold.h"
#include "ui/answer.h"
#include "ui/request_reader.h"

#include <asio/awaitable.hpp>
#include <cstdint>
#include <variant>
#include <vector>

namespace velmora::ui {

// A load run, answered by the connection, which stops it when the peer goes (see load_event_stream.h):
// as it goes when asked with "progress": true, else with one answer at its end.
struct StreamedLoad {
  load::LoadOptions options;
  bool progress = false;
  std::vector<load::Threshold> thresholds;  // judged on the report, which then ends with them
};

using Reply = std::variant<Answer, StreamedLoad>;

// `bound_port` is the port the listener actually holds; Host and Origin must name it. An action may take
// the request's body, which its sender no longer needs, to free it before the answer is made.
asio::awaitable<Reply> answer_request(ReceivedRequest& request, const http::Client& client,
                                      std::uint16_t bound_port);

}  // namespace velmora::ui
