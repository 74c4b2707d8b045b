#pragma once
// The one way text reaches a standard stream: written whole and flushed at once, so that a pipe sees each
// line when it is printed rather than when a buffer fills or the process ends.
#include <cstdio>
#include <string_view>

namespace velmora::text {

// False when the stream refused the bytes (a full disk, a closed pipe); errno then says why.
bool write_flushed(std::FILE* stream, std::string_view text);

inline bool write_out(std::string_view text) {
  return write_flushed(stdout, text);
}
inline bool write_err(std::string_view text) {
  return write_flushed(stderr, text);
}

}  // namespace velmora::text
