#pragma once
// Standard input of the MCP server, one line at a time, straight from the file descriptor.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace velmora::mcp {

// Longer lines are not held: they are read to their end and dropped.
inline constexpr std::size_t max_line_bytes = 67'108'864;

// A line that went past max_line_bytes; its bytes are gone.
struct OverlongLine {};

// A line whose bytes are not UTF-8; it is skipped like any other.
struct InvalidUtf8Line {};

using Line = std::variant<std::string, OverlongLine, InvalidUtf8Line>;

class LineReader {
 public:
  explicit LineReader(int fd, std::size_t max_bytes = max_line_bytes) : fd_(fd), max_bytes_(max_bytes) {}

  // The next line without its line feed and one carriage return directly before it; the last line may
  // end at the end of input. Nothing at the end of input. Error: the system's description of a failed
  // read.
  std::expected<std::optional<Line>, std::string> next();

 private:
  // Reads one more chunk onto the buffer; false at the end of input.
  std::expected<bool, std::string> fill();

  int fd_;
  std::size_t max_bytes_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ already known to hold no line feed
  bool at_end_ = false;
};

}  // namespace velmora::mcp
