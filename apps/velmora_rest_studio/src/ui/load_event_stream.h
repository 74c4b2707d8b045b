#pragma once
// A load run answered as it goes, with server-sent events: a "progress" event with the run's figures at
// most 10 times a second (only the newest when the peer reads slower), then one "report" event holding
// what the plain answer's body would, then the end of the connection. A run refused before it starts is
// answered as without progress (400 and the reason). A peer that goes away, or takes no bytes within
// the write deadline, stops the run.
#include "load/records.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace velmora::ui {

asio::awaitable<void> stream_load(asio::ip::tcp::socket& socket, const http::Client& client,
                                  load::LoadOptions options);

}  // namespace velmora::ui
