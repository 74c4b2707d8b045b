// The load mode as a user at a terminal meets it: the progress line on a real pseudo-terminal and its
// absence through a pipe, and Ctrl+C (SIGINT), SIGTERM and SIGHUP during a run.
#include "main/program_test.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace velmora::cli {
namespace {

// The program on a pseudo-terminal (standard output and error both), read until it exits.
struct Session {
  pid_t pid = -1;
  int master = -1;
  std::string output;

  explicit Session(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      // Plain text, so that the rows can be compared; the progress line does not depend on colour.
      setenv("NO_COLOR", "1", 1);
      unsetenv("CLICOLOR_FORCE");
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Session() {
    if (master >= 0) close(master);
  }

  // Reads what is there within `wait`; false once the terminal has closed.
  bool read_for(std::chrono::milliseconds wait) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Reads until the program ends (bounded), then returns its exit status (-1: it did not end).
  int finish() {
    for (int i = 0; i < 600 && read_for(std::chrono::milliseconds(100)); ++i) {
    }
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
};

Reply after(std::chrono::milliseconds delay) {
  Reply r = reply(200, "ok");
  r.delay = delay;
  return r;
}

TEST(LoadTerminal, ProgressLineOnATerminalOnly) {
  LoopbackServer server([](const SeenRequest&) { return after(std::chrono::milliseconds(5)); });
  std::vector<std::string> args{VELMORA_BINARY, "load", server.url(), "-c", "1", "-n", "80"};

  Session terminal(args);
  ASSERT_GT(terminal.pid, 0);
  EXPECT_EQ(terminal.finish(), 0);
  const std::string& seen = terminal.output;
  // Drawn in place at least once (the run takes over 400 ms, lines come every 100 ms) and cleared
  // before the report.
  auto drawn = seen.find("\r80/80 requests");
  if (drawn == std::string::npos) drawn = seen.find(" requests | ");
  EXPECT_NE(drawn, std::string::npos) << seen;
  auto cleared = seen.rfind("\r\x1b[K");
  auto report = seen.find("Completed in   : ");
  ASSERT_NE(cleared, std::string::npos) << seen;
  ASSERT_NE(report, std::string::npos) << seen;
  EXPECT_LT(cleared, report);
  EXPECT_LT(seen.find("Firing requests..."), drawn);

  auto piped = testing::run_program(args);
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find('\r'), std::string::npos);
  EXPECT_NE(piped.out.find("Success (2xx)  : 80\n"), std::string::npos) << piped.out;
}

TEST(LoadTerminal, InterruptGivesThePartialReportAndStatus130) {
  struct Case {
    std::string name;
    bool hang_after_some;  // requests still in flight are abandoned after the grace period
  };
  for (const Case& c : {Case{"answers keep coming", false}, Case{"server stalls", true}}) {
    std::atomic<int> answered{0};
    LoopbackServer server([&](const SeenRequest&) {
      Reply r = after(std::chrono::milliseconds(5));
      if (c.hang_after_some && answered.load() >= 20) r.hang = true;
      ++answered;
      return r;
    });
    Session terminal({VELMORA_BINARY, "load", server.url(), "-c", "2", "-z", "1h"});
    ASSERT_GT(terminal.pid, 0);
    for (int i = 0; i < 100 && server.requests().size() < 22; ++i)
      terminal.read_for(std::chrono::milliseconds(50));
    ASSERT_GE(server.requests().size(), 22u) << c.name;
    kill(terminal.pid, SIGINT);
    EXPECT_EQ(terminal.finish(), 130) << c.name;
    const std::string& seen = terminal.output;
    EXPECT_NE(seen.find("Interrupted    : yes, the figures cover the requests that finished"),
              std::string::npos)
        << c.name << seen;
    EXPECT_NE(seen.find("p99 Latency    : "), std::string::npos) << c.name;
    EXPECT_EQ(seen.find("Failed         : 0\r\n"), seen.find("Failed         : ")) << c.name << seen;
  }
}

TEST(LoadTerminal, StopSignalsGiveThePartialReportAndTheirStatus) {
  struct Case {
    int signal;
    int exit_status;  // 128 plus the signal
  };
  for (const Case& c : {Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
    LoopbackServer server([](const SeenRequest&) { return after(std::chrono::milliseconds(5)); });
    Session terminal({VELMORA_BINARY, "load", server.url(), "-c", "2", "-z", "1h"});
    ASSERT_GT(terminal.pid, 0);
    for (int i = 0; i < 100 && server.requests().size() < 22; ++i)
      terminal.read_for(std::chrono::milliseconds(50));
    ASSERT_GE(server.requests().size(), 22u) << c.signal;
    kill(terminal.pid, c.signal);
    EXPECT_EQ(terminal.finish(), c.exit_status) << c.signal;
    const std::string& seen = terminal.output;
    EXPECT_NE(seen.find("Interrupted    : yes, the figures cover the requests that finished"),
              std::string::npos)
        << c.signal << seen;
    EXPECT_NE(seen.find("p99 Latency    : "), std::string::npos) << c.signal;
    EXPECT_NE(seen.find("Success (2xx)  : "), std::string::npos) << c.signal;
  }
}

}  // namespace
}  // namespace velmora::cli
