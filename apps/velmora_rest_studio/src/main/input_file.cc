#include "main/input_file.h"

#include <velmora/text/os_error_text.h>
#include <velmora/text/unicode_text.h>

#include <fcntl.h>
#include <sys/stat.h>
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

std::expected<int, std::string> open_output_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  return fd;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(text::os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

std::expected<void, std::string> close_output_file(int fd) {
  if (::close(fd) != 0) return std::unexpected(text::os_error_text(errno));
  return {};
}

std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  auto fd = open_output_file(path);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = write_all(*fd, bytes); !written) {
    ::close(*fd);
    return written;
  }
  return close_output_file(*fd);
}

std::expected<std::optional<RegularInput>, std::string> open_regular_input(const std::string& path_or_dash) {
  int fd = path_or_dash == "-" ? STDIN_FILENO : ::open(path_or_dash.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  struct stat status {};
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || at < 0 || at > status.st_size) {
    if (fd != STDIN_FILENO) ::close(fd);
    return std::nullopt;
  }
  return RegularInput{.fd = fd,
                      .offset = static_cast<std::uint64_t>(at),
                      .size = static_cast<std::uint64_t>(status.st_size - at)};
}

void close_regular_input(const RegularInput& input) {
  if (input.fd != STDIN_FILENO) ::close(input.fd);
}

namespace {

std::expected<void, std::string> opens(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  ::close(fd);
  return {};
}

}  // namespace

std::expected<void, std::string> check_readable(const std::filesystem::path& path) {
  return opens(path, O_RDONLY);
}

std::expected<void, std::string> check_writable(const std::filesystem::path& path) {
  return opens(path, O_WRONLY | O_CREAT | O_APPEND);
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
