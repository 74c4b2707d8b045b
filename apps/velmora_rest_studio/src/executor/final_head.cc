/*
 * Reads header lines from a chain of responses and settles on the first head that is neither
 * interim nor a followed redirect, keeping its status and arrival time. A status line starts a new
 * head, a blank line judges it, and once done is set later lines change nothing.
 */
#include "executor/final_head.h"

namespace velmora::executor {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

bool is_blank_text(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

void FinalHead::on_header_line(std::string_view line) {
  if (done) return;
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    status = 0;
    for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      status = status * 10 + (line[i] - '0');
    location = false;
  } else if (starts_with_ignoring_case(line, "location:")) {
    // libcurl follows any 3xx that names a non-empty Location.
    location = location || !is_blank_text(line.substr(9));
  } else if (line == "\r\n" || line == "\n") {
    // 101 ends the HTTP exchange, so it counts as final. A 302 with a Location is passed over,
    // while a 302 without one is the final response.
    bool interim = status >= 100 && status < 200 && status != 101;
    bool redirect = status >= 300 && status < 400 && location;
    if (!interim && !redirect) on_body();
  }
}

void FinalHead::on_body() {
  if (done) return;
  done = true;
  final_status = status;
  at = std::chrono::steady_clock::now();
}

}  // namespace velmora::executor
