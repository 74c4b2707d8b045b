#pragma once
// The connections of the load engine's own transports: plain TCP, or TLS over it, opened to the run's
// resolved endpoints. A connection is a fresh stream object each time (a TLS stream cannot be
// reopened); opening is rare, so it is a coroutine, while each request on an open connection is not.
#include "load/engine.h"
#include "load/tls.h"
#include "load/tls_stream.h"
#include "load/transport.h"

#include <asio/basic_stream_socket.hpp>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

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
// then, for TLS, completes the handshake, resuming `session` when given (a plain connection has none).
// Returns why it failed, or ErrorKind::none once the connection is ready for requests.
asio::awaitable<ErrorKind> open_connection(const Run& run, Executor executor, std::optional<Socket>& stream,
                                           SSL_SESSION* session);
asio::awaitable<ErrorKind> open_connection(const Run& run, Executor executor,
                                           std::optional<TlsStream>& stream, SSL_SESSION* session);

// The connection of one unit, opened again whenever it has dropped; over TLS each one resumes the
// session of the one before, so that a new handshake skips the certificate exchange.
template <class Stream>
class Connection {
 public:
  explicit Connection(Unit& unit) {
    if constexpr (is_tls<Stream>) stream_ = std::move(unit.opened);
  }

  bool open() { return stream_ && lowest_socket(*stream_).is_open(); }
  Stream& stream() { return *stream_; }

  // Opens a fresh connection, then calls `done(ErrorKind)` on `executor`. The protocol was settled for the
  // whole run (HTTP/2 when `h2`): a TLS server that changes its mind gets no request.
  template <class Done>
  void connect(const Run& run, const Executor& executor, bool h2, Done done) {
    auto opened = [this, h2, done = std::move(done)](const std::exception_ptr&, ErrorKind error) mutable {
      if constexpr (is_tls<Stream>) {
        if (error == ErrorKind::none && (negotiated_protocol(stream_->native_handle()) == "h2") != h2) {
          close();
          error = ErrorKind::tls_handshake;
        }
      }
      done(error);
    };
    asio::co_spawn(executor, open_connection(run, executor, stream_, session_.get()), std::move(opened));
  }

  void close() {
    if (!stream_) return;
    if constexpr (is_tls<Stream>) {
      if (lowest_socket(*stream_).is_open()) {
        if (SavedSession session = resumable_session(stream_->native_handle())) session_ = std::move(session);
      }
    }
    asio::error_code ignored;
    lowest_socket(*stream_).close(ignored);
  }

 private:
  std::optional<Stream> stream_;
  SavedSession session_;  // TLS: the last connection's, resumed by the next
};

}  // namespace velmora::load
