#pragma once
// The connections of the load engine's fast path: plain TCP, or TLS over it, opened to the run's
// resolved endpoints. A connection is a fresh stream object each time (a TLS stream cannot be
// reopened); opening is rare, so it is a coroutine, while each request on an open connection is not.
#include "load/engine.h"
#include "load/tls.h"

#include "load/tls_stream.h"

#include <asio/basic_stream_socket.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <type_traits>

namespace velmora::load {

inline Socket& lowest_socket(Socket& socket) {
  return socket;
}
inline Socket& lowest_socket(TlsStream& stream) {
  return stream.socket();
}

template <class Stream>
inline constexpr bool is_tls = std::is_same_v<Stream, TlsStream>;

// Replaces `stream` by a fresh one and connects it to the first of the run's endpoints that accepts,
// then, for TLS, completes the handshake (resuming `session` when given). Returns why it failed, or
// ErrorKind::none once the connection is ready for requests.
asio::awaitable<ErrorKind> open_connection(Run& run, Executor executor, std::optional<Socket>& stream);
asio::awaitable<ErrorKind> open_connection(Run& run, Executor executor, std::optional<TlsStream>& stream,
                                           SSL_SESSION* session);

}  // namespace velmora::load

namespace velmora::load {

// A virtual user speaking HTTP/1.1 over TLS; `opened` is a connection it starts with, when there is one.
void start_tls_user(Run& run, asio::io_context& io, Tally& tally, std::function<void()> on_end,
                    std::optional<TlsStream> opened);

// `users` virtual users sharing one HTTP/2 connection, each on its own stream; `on_end` runs once,
// after the last of them.
void start_h2_connection(Run& run, asio::io_context& io, Tally& tally, std::uint64_t users,
                         std::function<void()> on_end, std::optional<TlsStream> opened);

}  // namespace velmora::load
