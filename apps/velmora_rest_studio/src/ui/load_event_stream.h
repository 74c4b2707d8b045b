#pragma once
// A load run answered by the connection that asked for it. With `progress`, as it goes, with server-sent
// events: a "progress" event with the run's figures at most 10 times a second (only the newest when the
// peer reads slower), then one "report" event holding what the plain answer's body would, then the end of
// the connection. Without, one plain answer at the end: 200 and the report. A run refused before it
// starts is answered 400 with the reason either way. A peer that goes away (a cancelled fetch closes its
// connection), or takes no bytes within the write deadline, stops the run in both forms.
#include "load/records.h"
#include "load/threshold.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <vector>

namespace velmora::ui {

asio::awaitable<void> stream_load(asio::ip::tcp::socket& socket, const http::Client& client,
                                  load::LoadOptions options, bool progress,
                                  std::vector<load::Threshold> thresholds = {});

}  // namespace velmora::ui
