#include "velmora/text/stream_write.h"

namespace velmora::text {

void write_flushed(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace velmora::text
