// The dashboard's request reader fed arbitrary connection bytes in arbitrary read sizes, then the head
// helpers and the API readers on whatever request came out.
#include "ui/api_requests.h"
#include "ui/request_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::ui;
  // The first byte picks the read size, so reads split the head, the blank line and the body anywhere.
  std::size_t step = size > 0 ? std::size_t{data[0]} % 64 + 1 : 1;
  const char* bytes = reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0);
  std::size_t left = size > 0 ? size - 1 : 0;

  Receiver receiver;
  Progress progress = Progress::need_more;
  while (left > 0 && progress == Progress::need_more) {
    auto space = read_space(receiver);
    std::size_t n = std::min({step, left, space.size()});
    std::memcpy(space.data(), bytes, n);
    bytes += n;
    left -= n;
    progress = commit_read(receiver, n);
  }
  if (!receiver.head_complete) return 0;
  ReceivedRequest request = received_request(std::move(receiver));
  for (std::string_view line : head_lines(request.head.text)) (void)line.size();
  (void)declared_length(request.head.text);
  (void)target_path(request.head);
  for (const char* name : {"host", "origin", "content-length"}) (void)header_values(request.head, name);
  (void)read_execute_request(request.body);
  (void)read_load_request(request.body);
  return 0;
}
