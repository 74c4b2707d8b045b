#pragma once
// Which response head is the final one of a libcurl transfer (not a 1xx other than 101, not a redirect
// libcurl goes on to follow) and when it arrived, fed from libcurl's header and body callbacks.
#include <chrono>
#include <string_view>

namespace velmora::http {

struct FinalHead {
  long status = 0;  // of the head being read
  bool location = false;
  bool done = false;
  long final_status = 0;
  std::chrono::steady_clock::time_point at;

  // One header line as libcurl hands it over, line ending included. Lines after the final head
  // (trailers) change nothing.
  void on_header_line(std::string_view line);
  // The first body byte ends the head at the latest.
  void on_body();
};

}  // namespace velmora::http
