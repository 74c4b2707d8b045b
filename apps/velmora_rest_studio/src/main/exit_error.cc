/*
 * Renders failures as debug-style text. Operating-system errors become a code, a kind and a
 * message, where the kind comes from an errno table; errors of other categories become just their
 * quoted message. Both paths go through quoted_diagnostic, so a line break in a message can't
 * split the output.
 */
#include "main/exit_error.h"

#include <fmt/format.h>
#include <asio/error.hpp>

#include <cerrno>
#include <cstring>

namespace velmora::cli {

namespace {

std::string_view error_kind(int code) {
  switch (code) {
    case EPERM:
    case EACCES:
      return "PermissionDenied";
    case ENOENT:
      return "NotFound";
    case EINTR:
      return "Interrupted";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ENOTCONN:
      return "NotConnected";
    case EPIPE:
      return "BrokenPipe";
    case EEXIST:
      return "AlreadyExists";
    case EAGAIN:
      return "WouldBlock";
    case EINVAL:
      return "InvalidInput";
    case ETIMEDOUT:
      return "TimedOut";
    case ENOMEM:
      return "OutOfMemory";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case EHOSTUNREACH:
      return "HostUnreachable";
    // Codes without a name here can still be told apart by the number in the rendering.
    default:
      return "Uncategorized";
  }
}

}  // namespace

std::string quoted_diagnostic(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare below
    // 0x20; this way UTF-8 text passes unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  return out + "\"";
}

std::string os_error_diagnostic(const std::error_code& error) {
  // Asio reports operating-system errors (errno values) in a category of its own.
  if (error.category() != std::system_category() && error.category() != std::generic_category() &&
      error.category() != asio::system_category())
    return quoted_diagnostic(error.message());
  // In these categories the value is taken as an errno, which is what both error_kind and strerror
  // expect.
  return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", error.value(), error_kind(error.value()),
                     quoted_diagnostic(std::strerror(error.value())));
}

}  // namespace velmora::cli
