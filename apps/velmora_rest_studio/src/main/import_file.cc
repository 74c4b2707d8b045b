#include "main/import_file.h"

#include <velmora/text/unicode_text.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::cli {

namespace {

std::string os_error(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::expected<std::string, std::string> read_collection_file(const std::filesystem::path& path) {
  // Plain POSIX calls so that the error number of the failing call is the one reported.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));

  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      int code = errno;
      ::close(fd);
      return std::unexpected(os_error(code));
    }
  }
  ::close(fd);

  if (!text::is_valid_utf8(content))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return content;
}

std::string shown_path(std::string_view raw_argument) {
  return text::utf8_lossy(raw_argument);
}

}  // namespace velmora::cli
