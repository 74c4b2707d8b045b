// The one place where transport errors become the kinds a load-test report counts.
#include "load/errors.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

#include <array>
#include <cerrno>

namespace velmora::load {

std::string_view error_kind_text(ErrorKind kind) {
  static constexpr std::array<std::string_view, error_kind_count> texts{
      "none",
      "connect refused",
      "timeout",
      "tls: certificate verify failed",
      "tls: handshake failed",
      "connection reset",
      "connection closed",
      "invalid response",
      "name not resolved",
      "too many redirects",
      "invalid url",
      "body truncated",
      "invalid chunk",
      "other",
  };
  return texts[static_cast<std::size_t>(kind)];
}

namespace {

ErrorKind classify_errno(long value) {
  switch (value) {
    case ECONNREFUSED:
      return ErrorKind::connect_refused;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
      return ErrorKind::connection_reset;
    case ETIMEDOUT:
      return ErrorKind::timeout;
    default:
      return ErrorKind::other;
  }
}

}  // namespace

ErrorKind classify_error(const asio::error_code& error) {
  if (!error) return ErrorKind::none;
  if (error == asio::error::eof) return ErrorKind::connection_closed;
  if (error == asio::ssl::error::stream_truncated) return ErrorKind::connection_closed;
  if (error.category() == asio::error::get_ssl_category())
    return ERR_GET_REASON(static_cast<unsigned long>(error.value())) == SSL_R_CERTIFICATE_VERIFY_FAILED
               ? ErrorKind::tls_verify
               : ErrorKind::tls_handshake;
  if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again ||
      error == asio::error::no_data)
    return ErrorKind::name_not_resolved;
  if (error.category() == asio::error::get_system_category()) return classify_errno(error.value());
  return ErrorKind::other;
}

ErrorKind classify_error(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_OK:
      return ErrorKind::none;
    case CURLE_COULDNT_CONNECT:
      return os_errno == 0 || os_errno == ECONNREFUSED ? ErrorKind::connect_refused
                                                       : classify_errno(os_errno);
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
      return ErrorKind::tls_verify;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return ErrorKind::tls_handshake;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return os_errno == 0 ? ErrorKind::connection_closed : classify_errno(os_errno);
    case CURLE_GOT_NOTHING:
      return ErrorKind::connection_closed;
    case CURLE_PARTIAL_FILE:
      return ErrorKind::body_truncated;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
    // Before 8.6 libcurl reports a head larger than it takes (100 kB) as out of memory; the raw paths
    // refuse such a head as invalid, and memory running out in a transfer is not told apart from it.
    case CURLE_OUT_OF_MEMORY:
      return ErrorKind::invalid_response;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::name_not_resolved;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::too_many_redirects;
    case CURLE_UNSUPPORTED_PROTOCOL:  // an HTTP/0.9 answer, or a redirect to another scheme
      return ErrorKind::invalid_response;
    case CURLE_URL_MALFORMAT:
      return ErrorKind::invalid_url;
    default:
      return ErrorKind::other;
  }
}

}  // namespace velmora::load
