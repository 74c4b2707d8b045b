// The strict JSON reader on arbitrary text: an accepted document, written back, reads again and writes the
// same text once more; a refusal is one line of valid UTF-8.
#include "json/json_reader.h"
#include "json/json_writer.h"

#include <velmora/text/unicode_text.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  auto document = json::read_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) {
    const std::string& error = document.error();
    if (error.find('\n') != std::string::npos || !text::is_valid_utf8(error)) std::abort();
    return 0;
  }
  for (auto layout : {json::Layout::compact, json::Layout::indented}) {
    std::string written = json::write(*document, layout);
    auto again = json::read_document(written);
    if (!again || json::write(*again, layout) != written) std::abort();
  }
  return 0;
}
