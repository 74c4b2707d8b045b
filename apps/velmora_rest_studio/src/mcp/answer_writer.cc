#include "mcp/answer_writer.h"

#include "json/json_writer.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace velmora::mcp {

namespace {

sigset_t only_sigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

// A failed write to a closed pipe leaves SIGPIPE pending on this thread; take it so that it is never
// delivered once the mask is restored.
void discard_pending_sigpipe() {
  sigset_t set = only_sigpipe();
  timespec no_wait{};
  while (sigtimedwait(&set, nullptr, &no_wait) == SIGPIPE) {
  }
}

}  // namespace

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      int error = errno;
      if (error == EINTR) continue;
      if (error == EPIPE) discard_pending_sigpipe();
      return std::unexpected(std::system_category().message(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> MessageWriter::write(const nlohmann::json& message) {
  std::string bytes = velmora::json::write(message, velmora::json::Layout::compact);
  bytes += '\n';
  std::lock_guard lock(mutex_);
  BrokenPipeAsError on_this_thread;
  return write_all(fd_, bytes);
}

BrokenPipeAsError::BrokenPipeAsError() {
  sigset_t set = only_sigpipe();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

BrokenPipeAsError::~BrokenPipeAsError() {
  discard_pending_sigpipe();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace velmora::mcp
