// The readers of the dashboard's /api/execute and /api/load bodies on arbitrary bytes: a request they
// accept must carry what they promise.
#include "ui/api_requests.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // A document that is not valid JSON (for example with a NUL after it) is never accepted.
  bool has_nul = body.find('\0') != std::string_view::npos;
  if (auto execute = velmora::ui::read_execute_request(body); execute && has_nul) std::abort();
  if (auto load = velmora::ui::read_load_request(body); load && has_nul) std::abort();
  return 0;
}
