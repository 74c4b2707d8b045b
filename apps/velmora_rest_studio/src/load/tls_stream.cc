#include "load/tls_stream.h"

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

#include <openssl/err.h>
#include <sys/socket.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace velmora::load {

namespace {

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE on a connection the server has
// closed; this one sends with MSG_NOSIGNAL, as Asio does.
int descriptor(BIO* bio) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int socket_write(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t sent = ::send(descriptor(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int socket_read(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t received = ::recv(descriptor(bio), data, static_cast<std::size_t>(length), 0);
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(received);
}

long socket_control(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

std::atomic<std::uint64_t> next_serial{1};

BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "load socket");
    BIO_meth_set_write(m, &socket_write);
    BIO_meth_set_read(m, &socket_read);
    BIO_meth_set_ctrl(m, &socket_control);
    return m;
  }();
  return method;
}

}  // namespace

TlsStream::TlsStream(const Executor& executor, SSL_CTX* context)
    : socket_(executor),
      ssl_(SSL_new(context)),
      serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {
  // One read takes whatever has arrived, instead of a record's header and then its body: half the
  // system calls. Buffered records are safe to leave, because a read is always tried before a wait.
  SSL_set_read_ahead(ssl_, 1);
}

TlsStream::~TlsStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
}

TlsStream::TlsStream(TlsStream&& other) noexcept
    : socket_(std::move(other.socket_)), ssl_(std::exchange(other.ssl_, nullptr)), serial_(other.serial_) {}

TlsStream& TlsStream::operator=(TlsStream&& other) noexcept {
  if (this == &other) return *this;
  socket_ = std::move(other.socket_);
  if (ssl_ != nullptr) SSL_free(ssl_);
  ssl_ = std::exchange(other.ssl_, nullptr);
  serial_ = other.serial_;
  return *this;
}

asio::error_code TlsStream::outcome(int result, bool& want_write) {
  int saved_errno = errno;
  int kind = SSL_get_error(ssl_, result);
  want_write = kind == SSL_ERROR_WANT_WRITE;
  switch (kind) {
    case SSL_ERROR_NONE:
      return {};
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return asio::error::would_block;
    case SSL_ERROR_ZERO_RETURN:
      return asio::error::eof;
    case SSL_ERROR_SYSCALL:
      if (unsigned long reason = ERR_get_error(); reason != 0)
        return {static_cast<int>(reason), asio::error::get_ssl_category()};
      if (saved_errno != 0 && result < 0) return {saved_errno, asio::error::get_system_category()};
      return asio::ssl::error::stream_truncated;
    default: {
      unsigned long reason = ERR_get_error();
      if (ERR_GET_REASON(reason) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return asio::ssl::error::stream_truncated;
      return {static_cast<int>(reason), asio::error::get_ssl_category()};
    }
  }
}

asio::error_code TlsStream::handshake_step(bool& want_write) {
  if (SSL_get_rbio(ssl_) == nullptr) {
    BIO* bio = BIO_new(socket_method());
    // The descriptor itself is the BIO's data: the stream, and so its socket object, may move.
    BIO_set_data(bio, reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
                          static_cast<std::intptr_t>(socket_.native_handle())));
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_, bio, bio);
  }
  ERR_clear_error();
  errno = 0;
  return outcome(SSL_connect(ssl_), want_write);
}

std::size_t TlsStream::read_some(asio::mutable_buffer buffer, asio::error_code& error, bool& want_write) {
  ERR_clear_error();
  errno = 0;
  int result = SSL_read(ssl_, buffer.data(), static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
  error = outcome(result, want_write);
  return result > 0 ? static_cast<std::size_t>(result) : 0;
}

std::size_t TlsStream::write_some(asio::const_buffer bytes, asio::error_code& error, bool& want_write) {
  if (bytes.size() == 0) {
    error = {};
    return 0;
  }
  ERR_clear_error();
  errno = 0;
  int result = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
  error = outcome(result, want_write);
  return result > 0 ? static_cast<std::size_t>(result) : 0;
}

}  // namespace velmora::load
