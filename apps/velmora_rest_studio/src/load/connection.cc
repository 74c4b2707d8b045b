#include "load/connection.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace velmora::load {

namespace {

constexpr auto no_throw = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<ErrorKind> connect_socket(const Run& run, Socket& socket) {
  ErrorKind failure = ErrorKind::name_not_resolved;
  for (const asio::ip::tcp::endpoint& endpoint : run.endpoints()) {
    asio::error_code error;
    socket.close(error);
    socket.open(endpoint.protocol(), error);
    if (error) {
      failure = classify_error(error);
      continue;
    }
    socket.set_option(asio::ip::tcp::no_delay(true), error);
    std::tie(error) = co_await socket.async_connect(endpoint, no_throw);
    if (!error) {
      socket.non_blocking(true, error);
      co_return ErrorKind::none;
    }
    failure = classify_error(error);
    // A deadline that closed the socket ends the attempt; later endpoints are not tried.
    if (error == asio::error::operation_aborted) {
      failure = ErrorKind::timeout;
      break;
    }
  }
  asio::error_code ignored;
  socket.close(ignored);
  co_return failure;
}

}  // namespace

asio::awaitable<ErrorKind> open_connection(const Run& run, Executor executor, std::optional<Socket>& stream,
                                           SSL_SESSION*) {
  stream.emplace(executor);
  co_return co_await connect_socket(run, *stream);
}

asio::awaitable<ErrorKind> open_connection(const Run& run, Executor executor,
                                           std::optional<TlsStream>& stream, SSL_SESSION* session) {
  stream.emplace(executor, run.tls_context());
  ErrorKind failure = co_await connect_socket(run, stream->socket());
  if (failure != ErrorKind::none) co_return failure;
  prepare_tls_connection(stream->native_handle(), run.target().host, session);
  // Each step waits for the socket; a deadline that closes it ends the wait.
  for (;;) {
    bool want_write = false;
    asio::error_code error = stream->handshake_step(want_write);
    if (!error) co_return ErrorKind::none;
    if (error == asio::error::would_block) {
      std::tie(error) = co_await stream->socket().async_wait(
          want_write ? asio::socket_base::wait_write : asio::socket_base::wait_read, no_throw);
      if (!error) continue;
    }
    asio::error_code ignored;
    stream->socket().close(ignored);
    co_return error == asio::error::operation_aborted ? ErrorKind::timeout : classify_error(error);
  }
}

}  // namespace velmora::load
