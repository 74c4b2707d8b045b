/*
 * Builds the dashboard's fixed and computed answers and turns them into HTTP/1.1 bytes. A caller
 * picks a builder, then passes its result to frame(), which adds the head and measures the body.
 * Event streams bypass Answer: their head is sent first and each event follows as text.
 */
#include "ui/answer.h"

#include "json/json_writer.h"
#include "ui/dashboard.h"

#include <fmt/format.h>

namespace velmora::ui {

namespace {
// Answer keeps only views of its content type and reason, so these must refer to storage that
// outlives it, as literals do.
constexpr std::string_view json_type = "application/json";
constexpr std::string_view text_type = "text/plain";
}  // namespace

Answer json_answer(std::uint16_t status, std::string body) {
  // Any status but 200 gets the reason "Bad Request", so pass only 200 or 400.
  return Answer{status, status == 200 ? "OK" : "Bad Request", json_type, std::move(body)};
}

Answer page_answer() {
  return Answer{200, "OK", "text/html; charset=utf-8", std::string(DASHBOARD_PAGE)};
}

Answer bad_request_answer() {
  return Answer{400, "Bad Request", text_type, "Bad Request"};
}

Answer not_found_answer() {
  return Answer{404, "Not Found", text_type, "Not Found"};
}

Answer bad_gateway_answer(std::string_view error, std::string_view cause) {
  return Answer{502, "Bad Gateway", json_type, json::failure_object(error, cause)};
}

Answer forbidden_answer(bool json) {
  if (json) return Answer{403, "Forbidden", json_type, json::error_object("Forbidden")};
  return Answer{403, "Forbidden", text_type, "Forbidden"};
}

Answer payload_too_large_answer() {
  return Answer{413, "Payload Too Large", text_type, "Payload Too Large"};
}

Answer not_implemented_answer() {
  return Answer{501, "Not Implemented", text_type, "Not Implemented"};
}

Answer busy_answer() {
  return Answer{503, "Service Unavailable", json_type,
                json::error_object("Too many large requests at once; try again when they are done")};
}

std::string frame(const Answer& answer) {
  std::string bytes;
  // The 128 bytes are room for the head; a longer head merely makes the string grow.
  bytes.reserve(128 + answer.body.size());
  fmt::format_to(std::back_inserter(bytes),
                 "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                 answer.status, answer.reason, answer.content_type, answer.body.size());
  bytes += answer.body;
  return bytes;
}

std::string event_stream_head() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
}

std::string event_text(std::string_view name, std::string_view data) {
  return fmt::format("event: {}\ndata: {}\n\n", name, data);
}

}  // namespace velmora::ui
