#pragma once
// The plain records of one request, what it got and why it got nothing, free of Asio and libcurl so that
// renderings, outputs and interfaces can hold them without either.
#include <velmora/http/client.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::executor {

using HttpClient = http::Client;

// The total time one request may take unless it asks for another: the shared client's setting, in every
// mode, and the default the help texts and tool descriptions state.
inline constexpr std::chrono::seconds default_timeout{30};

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

// A redirect that was followed: the status of the answer that sent the request on and its Location as
// received, and how many request heads had gone out before it came (to show them in order).
struct Redirect {
  std::uint16_t status = 0;
  std::string location;
  std::size_t after_heads = 0;
};

// When each step of the transfer had ended, in milliseconds from its start, as libcurl measures them
// (CURLINFO_*_TIME_T; after redirects, summed over every hop). A step a reused connection skips is 0.
struct Timings {
  double dns_ms = 0.0;
  double connect_ms = 0.0;
  double tls_ms = 0.0;
  double first_byte_ms = 0.0;
  double total_ms = 0.0;
};

// What went over the wire besides the final response, recorded when asked: every request head as sent
// (the request line, then its header lines; the values of authorization, proxy-authorization and cookie
// masked), the redirects followed, and how the final answer came.
struct ExchangeRecord {
  std::vector<std::vector<std::string>> request_heads;
  std::vector<Redirect> redirects;
  std::string http_version;    // "HTTP/1.1", "HTTP/2"; empty when no answer came
  std::string remote_address;  // "127.0.0.1:8080", "[::1]:8080"; empty when no connection was made
  Timings timings;
  std::uint64_t bytes_per_sec = 0;  // the body's average rate over the whole transfer
};

// A request that got no usable response: the text shown after "ERROR:" and libcurl's reason for it.
struct RequestFailure {
  std::string message;
  std::string cause;
};

}  // namespace velmora::executor
