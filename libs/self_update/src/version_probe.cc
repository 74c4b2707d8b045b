#include "version_probe.h"

#include <velmora/text/os_error_text.h>

#include <velmora/text/unicode_text.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

namespace velmora::updater::detail {

namespace {

using Clock = std::chrono::steady_clock;
using Failure = std::unexpected<std::string>;

// More than any version line; what goes past it is not read.
constexpr std::size_t max_output = 4096;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The start of what the program printed, on one line and readable on a terminal whatever it holds.
std::string shown(std::string_view output) {
  if (output.ends_with('\n')) output.remove_suffix(1);
  return text::terminal_safe(output.substr(0, 80));
}

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// Starts the program; a file written a moment ago may still be open for writing in a child that another
// thread is forking, which makes exec fail with ETXTBSY for that moment, so that is retried a few times.
int spawn(const std::filesystem::path& program, int out_fd, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);

  std::string path = program.string();
  char version_flag[] = "--version";
  char* argv[] = {path.data(), version_flag, nullptr};
  char* envp[] = {nullptr};
  int error = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp);
    if (error != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Reads until the end of output, `max_output` bytes or the deadline; false at the deadline.
bool read_output(int fd, Clock::time_point deadline, std::string& output) {
  char buffer[1024];
  while (output.size() < max_output) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd wanted{fd, POLLIN, 0};
    int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? false : true;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for the program's end until the deadline; nothing when it is still running then.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::expected<void, std::string> check_reported_version(const std::filesystem::path& program,
                                                        std::string_view version,
                                                        std::chrono::milliseconds limit) {
  const std::string wanted = "velmora-studio " + std::string(version);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return Failure("cannot start the downloaded program: " + text::os_error_text(errno));
  Descriptor read_end{pipe_fds[0]}, write_end{pipe_fds[1]};

  pid_t pid = 0;
  if (int error = spawn(program, write_end.fd, pid); error != 0)
    return Failure("the downloaded program cannot run: " + text::os_error_text(error));
  ::close(write_end.fd);
  write_end.fd = -1;

  const auto deadline = Clock::now() + limit;
  std::string output;
  bool ended = read_output(read_end.fd, deadline, output);
  std::optional<int> status = ended ? wait_until(pid, deadline) : std::nullopt;
  if (!status) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return Failure("the downloaded program did not answer --version within " + duration_text(limit));
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return Failure("the downloaded program failed to answer --version (" +
                   (WIFSIGNALED(*status) ? "signal " + std::to_string(WTERMSIG(*status))
                                         : "exit status " + std::to_string(WEXITSTATUS(*status))) +
                   ")");
  if (output != wanted + "\n")
    return Failure("the downloaded program reports '" + shown(output) + "', not '" + wanted + "'");
  return {};
}

}  // namespace velmora::updater::detail
