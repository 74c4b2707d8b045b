// How the MCP server ends: at the end of input, or on a read or write failure reported on standard error.
#include "mcp/line_reader.h"
#include "support/loopback_server.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

extern char** environ;

namespace velmora::mcp {
namespace {

using testing::run_program;

constexpr std::string_view ping_1 = R"({"id":1,"method":"ping"})"
                                    "\n";
constexpr std::string_view pong_1 = R"({"id":1,"jsonrpc":"2.0","result":{}})"
                                    "\n";

const std::string not_utf8 =
    R"({"error":{"code":-32700,"message":"Parse error: the line is not valid UTF-8"},"id":null,"jsonrpc":"2.0"})"
    "\n";

// A line that is not UTF-8 is a parse error like any other, and serving goes on.
TEST(McpStreams, InvalidUtf8LineIsAParseError) {
  const std::string input = std::string(ping_1) + R"({"id":2,"method":"ping","x":")" + "\xFF\xFE" + "\"}\n" +
                            R"({"id":3,"method":"ping"})"
                            "\n";
  auto run = run_program({VELMORA_BINARY, "mcp"}, input);
  EXPECT_EQ(run.out, std::string(pong_1) + not_utf8 +
                         R"({"id":3,"jsonrpc":"2.0","result":{}})"
                         "\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
}

TEST(McpStreams, InvalidUtf8InALastLineWithoutLineFeed) {
  auto run = run_program({VELMORA_BINARY, "mcp"}, std::string(ping_1) + "\xC3");
  EXPECT_EQ(run.out, std::string(pong_1) + not_utf8);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
}

TEST(McpStreams, OverlongLinesAreAnsweredOnceAndSkipped) {
  const std::string refused =
      R"({"error":{"code":-32700,"message":"Parse error: message longer than 64 MiB; skipped to the next line"},)"
      R"("id":null,"jsonrpc":"2.0"})"
      "\n";
  const std::string at_bound(max_line_bytes, 'x');
  const std::string over_bound(max_line_bytes + 1, 'x');
  struct Case {
    std::string what;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"a line at the bound is read (and, not being JSON, answered so)",
       at_bound + "\n" + std::string(ping_1),
       R"({"error":{"code":-32700,"message":"Parse error: parse error at line 1, column 1: syntax error while )"
       R"(parsing value - invalid literal; last read: 'x'"},"id":null,"jsonrpc":"2.0"})"
       "\n" +
           std::string(pong_1)},
      {"a line over the bound", over_bound + "\n" + std::string(ping_1), refused + std::string(pong_1)},
      {"a last line over the bound", std::string(ping_1) + over_bound, std::string(pong_1) + refused},
  };
  for (const auto& c : cases) {
    auto run = run_program({VELMORA_BINARY, "mcp"}, c.input);
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.exit_code, 0) << c.what;
  }
}

TEST(McpStreams, NumbersBeyondTheDoubleRangeAreRead) {
  auto run = run_program({VELMORA_BINARY, "mcp"}, R"({"id":1,"method":"ping","params":{"x":[1e400,-1e400]}})"
                                                  "\n");
  EXPECT_EQ(run.out, pong_1);
}

// The program with chosen descriptors 0 and 1 (-1: closed); standard error is captured.
struct Ended {
  int exit_code = -1;
  std::string err;
};

Ended run_plumbed(int in_fd, int out_fd) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 0);
  }
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  std::string binary = VELMORA_BINARY;
  char mcp[] = "mcp";
  char* argv[] = {binary.data(), mcp, nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err_pipe[1]);
  Ended ended;
  if (rc == 0) {
    char buffer[4096];
    for (int rounds = 0; rounds < 1000; ++rounds) {
      pollfd p{err_pipe[0], POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) break;
      ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      ended.err.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(err_pipe[0]);
  return ended;
}

// A pipe already holding `text` and closed for writing; returns its read end.
int pipe_holding(std::string_view text) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
  close(fds[1]);
  return fds[0];
}

TEST(McpStreams, EndsByWhatTheStreamsDo) {
  struct Case {
    const char* what;
    int in_fd;
    int out_fd;
    int exit_code;
    std::string err;
  };
  int directory = open("/", O_RDONLY | O_DIRECTORY);
  int null_out = open("/dev/null", O_WRONLY);
  int unread[2];
  ASSERT_EQ(pipe(unread), 0);
  close(unread[0]);  // nobody will read the answers
  int for_closed_output = pipe_holding(ping_1);
  int for_null_output = pipe_holding(ping_1);
  int for_no_output = pipe_holding(ping_1);
  Case cases[] = {
      {"no standard input at all", -1, null_out, 0, ""},
      {"standard input that cannot be read", directory, null_out, 1,
       "Error: \"MCP Server error: Stdin read error: Is a directory\"\n"},
      {"answers into a closed pipe", for_closed_output, unread[1], 1,
       "Error: \"MCP Server error: Stdout write error: Broken pipe\"\n"},
      {"answers into /dev/null", for_null_output, null_out, 0, ""},
      {"no standard output at all", for_no_output, -1, 0, ""},
  };
  for (const auto& c : cases) {
    auto ended = run_plumbed(c.in_fd, c.out_fd);
    EXPECT_EQ(ended.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(ended.err, c.err) << c.what;
  }
  for (int fd : {directory, null_out, unread[1], for_closed_output, for_null_output, for_no_output})
    close(fd);
}

}  // namespace
}  // namespace velmora::mcp
