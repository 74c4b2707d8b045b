// The collection import on arbitrary text: it either fails with one line of valid UTF-8 (the import shows
// it on the terminal) or gives a collection whose rendering is itself a document the strict reader takes
// back.
#include "collection/collection.h"
#include "json/json_reader.h"
#include "report/records_json.h"

#include <velmora/text/unicode_text.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  auto collection =
      collection::parse_postman_collection(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!collection) {
    const std::string& error = collection.error();
    if (!error.starts_with("Invalid JSON format: ") || error.find('\n') != std::string::npos ||
        !text::is_valid_utf8(error))
      std::abort();
    return 0;
  }
  if (collection->total_endpoints != collection->endpoints.size()) std::abort();
  for (auto layout : {json::Layout::compact, json::Layout::indented})
    if (!json::read_document(report::render(*collection, layout))) std::abort();
  return 0;
}
