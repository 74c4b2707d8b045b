/*
 * Follows the header lines of a transfer that may run through interim answers and redirects, and
 * records the status and time of the head that counts. Each status line starts a new head, and the
 * blank line ending one decides whether it is final. A call to on_body settles it at once, and
 * later lines change nothing.
 */
#include "velmora/http/final_head.h"

#include <velmora/text/unicode_text.h>

namespace velmora::http {

namespace {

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
  } else if (line.size() >= 9 && text::equals_ignoring_ascii_case(line.substr(0, 9), "location:")) {
    // libcurl follows any 3xx that names a non-empty Location.
    location = location || !is_blank_text(line.substr(9));
  } else if (line == "\r\n" || line == "\n") {
    // 103, or 302 with a Location, waits for another head; 304 without a Location is final, as is
    // 101, after which no further HTTP head follows.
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

}  // namespace velmora::http
