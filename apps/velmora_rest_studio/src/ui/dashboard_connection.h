#pragma once
// One dashboard connection: read one request within the deadlines, answer it, close.
#include <velmora/http/client.h>
#include "ui/body_budget.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace velmora::ui {

// How slow a peer may be before it is closed without an answer.
struct PeerPace {
  // A connection that has not sent its whole head by then is closed (idle ones too).
  std::chrono::milliseconds head_deadline = std::chrono::seconds(10);
  // After the head, every window of this length must bring at least `min_window_bytes` of the body (or
  // all that is still missing).
  std::chrono::milliseconds body_window = std::chrono::seconds(10);
  std::size_t min_window_bytes = 10'240;
};

// An answer not taken by the peer within this time is dropped with the connection.
inline constexpr std::chrono::seconds write_deadline{60};

// Writes all of `bytes`; false when the peer fails or does not take them within the write deadline.
asio::awaitable<bool> write_within_deadline(asio::ip::tcp::socket& socket, std::string_view bytes);

struct ConnectionContext {
  http::Client client;
  std::uint16_t bound_port = 0;  // the port the listener holds; Host and Origin must name it
  BodyBudget body_budget{body_budget_bytes};
  PeerPace pace;
};

asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, ConnectionContext& context);

}  // namespace velmora::ui
