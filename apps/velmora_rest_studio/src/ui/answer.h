#pragma once
// The dashboard's answers and their framing: status line, Content-Type, Content-Length,
// "Connection: close", blank line, body. No other header is ever sent. A streamed answer (server-sent
// events) has no Content-Length: its body ends with the connection.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::ui {

struct Answer {
  std::uint16_t status = 200;
  std::string_view reason;
  std::string_view content_type;
  std::string body;
};

// 200 "OK" or 400 "Bad Request" with an application/json body.
Answer json_answer(std::uint16_t status, std::string body);

Answer page_answer();
Answer bad_request_answer();  // fewer than two tokens in the request line, or an ambiguous body framing
Answer not_found_answer();
// The execution failed: what failed and libcurl's reason for it, as the command line's --json shows them.
Answer bad_gateway_answer(std::string_view error, std::string_view cause);
Answer forbidden_answer(bool json);  // a foreign Host or Origin
Answer payload_too_large_answer();   // a head or declared body over the bounds
Answer not_implemented_answer();     // a transfer coding other than chunked
Answer busy_answer();  // 503 with a JSON error: the bodies held at once would exceed their budget

// The whole answer as one buffer, ready to be written at once.
std::string frame(const Answer& answer);

// The head of a 200 answer streaming server-sent events, then each event: "event: NAME", "data: DATA"
// (one line: DATA holds no line break), blank line.
std::string event_stream_head();
std::string event_text(std::string_view name, std::string_view data);

}  // namespace velmora::ui
