#include "mcp/line_reader.h"

#include <velmora/text/unicode_text.h>

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::mcp {

namespace {

constexpr std::size_t chunk_size = 64 * 1024;

std::expected<std::optional<std::string>, std::string> checked(std::string line) {
  if (!text::is_valid_utf8(line)) return std::unexpected("stream did not contain valid UTF-8");
  return line;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> LineReader::next() {
  for (;;) {
    if (auto lf = buffer_.find('\n', scanned_); lf != std::string::npos) {
      std::size_t end = lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, lf + 1);
      scanned_ = 0;
      return checked(std::move(line));
    }
    scanned_ = buffer_.size();
    if (at_end_) {
      if (buffer_.empty()) return std::nullopt;
      std::string line = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      return checked(std::move(line));
    }
    std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + chunk_size);
    ssize_t n = ::read(fd_, buffer_.data() + old_size, chunk_size);
    int error = errno;
    buffer_.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n == 0) {
      at_end_ = true;
    } else if (n < 0) {
      if (error == EINTR) continue;
      // A closed standard input is simply an empty one.
      if (error == EBADF) {
        at_end_ = true;
        continue;
      }
      return std::unexpected(std::system_category().message(error));
    }
  }
}

}  // namespace velmora::mcp
