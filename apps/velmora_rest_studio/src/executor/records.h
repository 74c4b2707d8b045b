#pragma once
// The plain records of one request, what it got and why it got nothing, free of Asio and libcurl so that
// renderings, outputs and interfaces can hold them without either.
#include <velmora/http/client.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::executor {

using HttpClient = http::Client;

struct ExecutionResult {
  std::uint16_t status = 0;
  std::string status_text;
  double latency_ms = 0.0;
  std::uint64_t body_bytes = 0;
  std::string response_body;  // as text: invalid UTF-8 replaced
  // Lower-case name → value; a name received more than once has its values joined with ", ", but for
  // set-cookie, whose values cannot be joined, which keeps the last. Values outside printable ASCII are left
  // out.
  std::map<std::string, std::string> response_headers;
  // The body's bytes as received, kept only when they differ from `response_body` (not valid UTF-8).
  std::optional<std::string> raw_body;
  // The final response's status line as received ("HTTP/1.1 200 OK"), without its line ending.
  std::string status_line;
  // Every header field of the final response in the order received: lower-case name and value, as text a
  // terminal shows safely (text::terminal_safe). The status line is held the same way.
  std::vector<std::pair<std::string, std::string>> response_header_lines;
};

// A request that got no usable response: the text shown after "ERROR:" and libcurl's reason for it.
struct RequestFailure {
  std::string message;
  std::string cause;
};

}  // namespace velmora::executor
