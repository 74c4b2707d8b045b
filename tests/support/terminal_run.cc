// The program on a pseudo-terminal, for what only a terminal brings out (a prompt without echo).
#include "support/loopback_internal.h"
#include "support/loopback_server.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace velmora::testing {

// Starts the program with a new pseudo-terminal as its three standard streams, then gathers what
// appears on the master side until reading ends or 30 seconds pass. `typed` is written once, when
// the gathered text first contains `prompt`. If the terminal cannot be opened or the program does
// not start, the result keeps exit code -1 and empty text.
TerminalRun run_on_terminal(const std::vector<std::string>& args, const std::string& prompt,
                            const std::string& typed, const std::vector<std::string>& extra_env) {
  TerminalRun result;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_adddup2(&actions, slave, fd);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = spawn_program(args, actions, extra_env);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own copy of the slave, or the read below would not report the end
  // when the program exits.
  close(slave);
  if (pid <= 0) {
    close(master);
    return result;
  }
  bool answered = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // Waiting at most a second at a time brings a silent program back to the deadline check.
    pollfd watched{master, POLLIN, 0};
    if (poll(&watched, 1, 1000) < 0) break;
    if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char chunk[4096];
    ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;  // EIO once the program has ended and the terminal has no other holder
    result.shown.append(chunk, static_cast<std::size_t>(got));
    // Searching all the text so far also finds a prompt split between two reads.
    if (!answered && result.shown.find(prompt) != std::string::npos) {
      answered = true;
      if (write(master, typed.data(), typed.size()) < 0) break;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace velmora::testing
