#pragma once
// Standard input of the MCP server, one line at a time, straight from the file descriptor.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace velmora::mcp {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line feed and one carriage return directly before it; the last line may
  // end at the end of input. Nothing at the end of input. Error: the system's description of a failed
  // read, or "stream did not contain valid UTF-8" for a line that is not UTF-8.
  std::expected<std::optional<std::string>, std::string> next();

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ already known to hold no line feed
  bool at_end_ = false;
};

}  // namespace velmora::mcp
