#include "main/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::cli {

namespace {

std::string os_error(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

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
      return std::unexpected(os_error(errno));
    }
  }
}

}  // namespace

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto content = read_all(fd);
  ::close(fd);
  return content;
}

std::expected<std::string, std::string> read_input_bytes(const std::string& path_or_dash) {
  if (path_or_dash == "-") return read_all(STDIN_FILENO);
  return read_file_bytes(path_or_dash);
}

}  // namespace velmora::cli
