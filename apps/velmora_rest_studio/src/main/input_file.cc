#include "main/input_file.h"

#include <velmora/text/os_error_text.h>
#include <velmora/text/unicode_text.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::cli {

namespace {

// Plain POSIX calls so that the error number of the failing call is the one reported.
std::expected<std::string, std::string> read_all(int fd) {
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return content;
    } else if (errno != EINTR) {
      return std::unexpected(text::os_error_text(errno));
    }
  }
}

}  // namespace

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  auto content = read_all(fd);
  ::close(fd);
  return content;
}

std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      int code = errno;
      ::close(fd);
      return std::unexpected(text::os_error_text(code));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  // Delayed write errors (a full disk over NFS, say) show up at close.
  if (::close(fd) != 0) return std::unexpected(text::os_error_text(errno));
  return {};
}

std::expected<std::string, std::string> read_input_bytes(const std::string& path_or_dash) {
  if (path_or_dash == "-") return read_all(STDIN_FILENO);
  return read_file_bytes(path_or_dash);
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto content = read_file_bytes(path);
  if (!content) return content;
  if (!text::is_valid_utf8(*content))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return content;
}

std::string shown_path(std::string_view raw_argument) {
  return text::utf8_lossy(raw_argument);
}

}  // namespace velmora::cli
