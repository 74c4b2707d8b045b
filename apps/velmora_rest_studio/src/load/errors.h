#pragma once
// Why a load-test request got no response, as a short stable kind. Every transport's errors (Asio on the
// raw paths, libcurl codes elsewhere) are classified here and nowhere else.
#include <curl/curl.h>

#include <asio/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::load {

enum class ErrorKind : std::uint8_t {
  none,
  connect_refused,
  timeout,
  tls_verify,
  tls_handshake,
  connection_reset,
  connection_closed,
  invalid_response,
  name_not_resolved,
  too_many_redirects,
  invalid_url,
  body_truncated,  // the head came, the connection ended before the whole body
  invalid_chunk,   // the head came, the chunked body broke its framing
  other,
};
inline constexpr std::size_t error_kind_count = static_cast<std::size_t>(ErrorKind::other) + 1;

// The kind's text in reports: "connect refused", "timeout", "tls: certificate verify failed", …
std::string_view error_kind_text(ErrorKind kind);

ErrorKind classify_error(const asio::error_code& error);
// `os_errno` is libcurl's CURLINFO_OS_ERRNO for the transfer (0 when unknown).
ErrorKind classify_error(CURLcode code, long os_errno);

}  // namespace velmora::load
