#pragma once
// The one way text reaches a standard stream: written whole and flushed at once, so that a pipe sees each
// line when it is printed rather than when a buffer fills or the process ends.
#include <cstdio>
#include <string_view>

namespace velmora::text {

void write_flushed(std::FILE* stream, std::string_view text);

inline void write_out(std::string_view text) {
  write_flushed(stdout, text);
}
inline void write_err(std::string_view text) {
  write_flushed(stderr, text);
}

}  // namespace velmora::text
