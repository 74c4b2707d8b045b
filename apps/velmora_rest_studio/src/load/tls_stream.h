#pragma once
// A TLS connection of the load engine's fast path, driven straight on its socket: OpenSSL reads and
// writes the descriptor itself and Asio only reports readiness. Against a TLS stream over memory BIOs
// this saves a copy of every record, two 17 KB buffers per connection and a queued operation per read,
// which is what many connections on one thread pay for.
//
// Errors are the ones Asio's TLS stream gives for the same event (eof for a closing alert,
// stream_truncated for an end without one, OpenSSL's reason in the ssl category, errno otherwise), so
// that they are classified alike.
#include <asio/basic_stream_socket.hpp>
#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include <openssl/ssl.h>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace velmora::load {

using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<asio::ip::tcp, Executor>;

class TlsStream {
 public:
  using executor_type = Executor;

  TlsStream(const Executor& executor, SSL_CTX* context);
  ~TlsStream();
  TlsStream(TlsStream&& other) noexcept;
  TlsStream& operator=(TlsStream&& other) noexcept;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  Executor get_executor() { return socket_.get_executor(); }
  Socket& socket() { return socket_; }
  SSL* native_handle() { return ssl_; }

  // One step of the client handshake on the connected socket: done (no error), would_block with the
  // direction to wait for in `want_write`, or the failure.
  asio::error_code handshake_step(bool& want_write);

  // Without waiting: bytes read or written, or would_block when the socket has to be waited for (for
  // writing when `want_write` is set: OpenSSL may need to write while reading, and the reverse).
  std::size_t read_some(asio::mutable_buffer buffer, asio::error_code& error, bool& want_write);
  std::size_t write_some(asio::const_buffer bytes, asio::error_code& error, bool& want_write);
  std::size_t read_some(asio::mutable_buffer buffer, asio::error_code& error) {
    bool want_write = false;
    return read_some(buffer, error, want_write);
  }
  std::size_t write_some(asio::const_buffer bytes, asio::error_code& error) {
    bool want_write = false;
    return write_some(bytes, error, want_write);
  }

  // A read is first tried from the executor's queue: once the thread's other connections have had
  // their turn, the answer has mostly arrived and no wait is needed. It waits for the socket only when
  // OpenSSL found nothing to read.
  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    asio::mutable_buffer buffer = *asio::buffer_sequence_begin(buffers);
    asio::post(socket_.get_executor(),
               [this, serial = serial_, buffer, handler = std::forward<Handler>(handler)]() mutable {
                 if (replaced(serial))
                   return std::move(handler)(asio::error::operation_aborted, std::size_t{0});
                 attempt<false>(buffer, std::move(handler));
               });
  }

  // A write is tried at once; its result reaches the handler through the executor, so that chains of
  // writes never nest.
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    asio::const_buffer bytes = *asio::buffer_sequence_begin(buffers);
    asio::error_code error;
    bool want_write = false;
    std::size_t done = write_some(bytes, error, want_write);
    if (error != asio::error::would_block) {
      asio::post(socket_.get_executor(), [handler = std::forward<Handler>(handler), error, done]() mutable {
        std::move(handler)(error, done);
      });
      return;
    }
    wait<true>(want_write, bytes, std::forward<Handler>(handler));
  }

 private:
  // Runs from the executor, so the handler may be called directly.
  template <bool Write, class Buffer, class Handler>
  void attempt(Buffer buffer, Handler handler) {
    asio::error_code error;
    bool want_write = false;
    std::size_t done = 0;
    if constexpr (Write) {
      done = write_some(buffer, error, want_write);
    } else {
      done = read_some(buffer, error, want_write);
    }
    if (error != asio::error::would_block) return std::move(handler)(error, done);
    wait<Write>(want_write, buffer, std::move(handler));
  }

  // OpenSSL may need to write while reading, and the reverse: it says which.
  template <bool Write, class Buffer, class Handler>
  void wait(bool want_write, Buffer buffer, Handler handler) {
    socket_.async_wait(want_write ? asio::socket_base::wait_write : asio::socket_base::wait_read,
                       [this, serial = serial_, buffer,
                        handler = std::move(handler)](const asio::error_code& failure) mutable {
                         if (failure) return std::move(handler)(failure, std::size_t{0});
                         if (replaced(serial))
                           return std::move(handler)(asio::error::operation_aborted, std::size_t{0});
                         attempt<Write>(buffer, std::move(handler));
                       });
  }

  // An owner reopens a connection by constructing a new stream in the old one's place; a step queued
  // for the old connection must then not touch the new one.
  bool replaced(std::uint64_t serial) const { return serial != serial_ || !socket_.is_open(); }

  asio::error_code outcome(int result, bool& want_write);

  Socket socket_;
  SSL* ssl_ = nullptr;
  std::uint64_t serial_;  // tells this connection from a later one in the same place
};

}  // namespace velmora::load
