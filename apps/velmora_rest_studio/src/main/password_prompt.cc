#include "main/password_prompt.h"

#include <velmora/text/stream_write.h>

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::cli {

std::optional<std::string> ask_password(std::string_view user) {
  if (isatty(STDIN_FILENO) == 0) return std::nullopt;
  // Echo goes off before the prompt shows, so that nothing typed after it is echoed.
  termios before{};
  bool quiet = tcgetattr(STDIN_FILENO, &before) == 0;
  if (quiet) {
    termios silent = before;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet = tcsetattr(STDIN_FILENO, TCSANOW, &silent) == 0;
  }
  text::write_err("Enter host password for user '" + std::string(user) + "':");
  // One line, bounded: a password is not a document.
  constexpr std::size_t longest = 4096;
  std::string password;
  for (char c = 0; password.size() < longest;) {
    ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    if (c != '\r') password += c;
  }
  if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &before);
  text::write_err("\n");
  return password;
}

}  // namespace velmora::cli
