#pragma once
// Where the response body goes when the report does not show it: the file of -o, or standard output
// (--body, -o -). The bytes are written as they arrive, so that a body of any size costs no memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::cli {

struct BodyDestination {
  std::string path;  // as given; "-" is standard output
  int fd = -1;       // the file, opened when the first bytes come
  // Why the file could not be opened or written, in the system's words.
  std::optional<std::string> error;
  // A file that could not be opened leaves the body held here instead, so that the report shows it.
  bool holding = false;
  std::string held;
};

// The body's next bytes; false when they could not be written (the transfer is then stopped).
bool take_body(BodyDestination& destination, std::string_view bytes);

// After the transfer: the file is closed, and when the response came whole, a file that got no bytes is
// still created (an empty body); a request that failed leaves a file it never reached untouched. False
// when the body could not be written.
bool finish_body(BodyDestination& destination, bool response_complete);

}  // namespace velmora::cli
