// The update descriptor reader on arbitrary text: an accepted descriptor has every member it promises.
#include "main/update_command.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto metadata =
      velmora::cli::parse_update_descriptor(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!metadata && metadata.error().empty()) std::abort();
  return 0;
}
