#include "mcp/line_reader.h"

#include <velmora/text/unicode_text.h>

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::mcp {

namespace {

constexpr std::size_t chunk_size = 64 * 1024;

std::expected<std::optional<Line>, std::string> checked(std::string line) {
  if (!text::is_valid_utf8(line)) return Line(InvalidUtf8Line{});
  return Line(std::move(line));
}

}  // namespace

std::expected<bool, std::string> LineReader::fill() {
  for (;;) {
    std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + chunk_size);
    ssize_t n = ::read(fd_, buffer_.data() + old_size, chunk_size);
    int error = errno;
    buffer_.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return true;
    if (n == 0) return false;
    if (error == EINTR) continue;
    // A closed standard input is simply an empty one.
    if (error == EBADF) return false;
    return std::unexpected(std::system_category().message(error));
  }
}

std::expected<std::optional<Line>, std::string> LineReader::next() {
  for (;;) {
    if (auto lf = buffer_.find('\n', scanned_); lf != std::string::npos) {
      std::size_t end = lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      std::string line = end > max_bytes_ ? std::string() : buffer_.substr(0, end);
      buffer_.erase(0, lf + 1);
      scanned_ = 0;
      if (end > max_bytes_) return Line(OverlongLine{});
      return checked(std::move(line));
    }
    scanned_ = buffer_.size();
    // One byte more than the bound may still be the carriage return before the line feed.
    if (buffer_.size() > max_bytes_ + 1) {
      // Too long to hold: drop it up to its line feed (or the end of input) and say so once.
      buffer_ = std::string();
      scanned_ = 0;
      while (!at_end_) {
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        at_end_ = !*more;
        if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
          buffer_.erase(0, lf + 1);
          break;
        }
        buffer_.clear();
      }
      return Line(OverlongLine{});
    }
    if (at_end_) {
      if (buffer_.empty()) return std::nullopt;
      std::string line = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      if (line.size() > max_bytes_) return Line(OverlongLine{});
      return checked(std::move(line));
    }
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    at_end_ = !*more;
  }
}

}  // namespace velmora::mcp
