/*
 * Writes text to a stream, flushing even after a short write; both must succeed.
 */
#include "velmora/text/stream_write.h"

namespace velmora::text {

bool write_flushed(std::FILE* stream, std::string_view text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace velmora::text
