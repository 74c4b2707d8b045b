#pragma once
#include <gtest/gtest.h>
// For the dashboard's socket tests: the real program serving `ui -p 0` on the port the system picks, and a
// raw TCP client that writes exact bytes and reads the answer to the end. Every wait is bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

extern char** environ;

namespace velmora::ui::testing {

using namespace std::chrono_literals;
// The loopback servers the dashboard's requests go to, named with the socket helpers.
using velmora::testing::LoopbackServer;
using velmora::testing::reply;
using velmora::testing::SeenRequest;

// The program in dashboard mode, stopped (by its pid) when the object goes.
class DashboardProcess {
 public:
  // `launcher`: a program and its arguments that start the dashboard in turn (e.g. under other limits).
  explicit DashboardProcess(std::vector<std::string> launcher = {}) : launcher_(std::move(launcher)) {
    char name[] = "/tmp/velmora-dashboard-errors-XXXXXX";
    errors_fd_ = mkstemp(name);
    if (errors_fd_ >= 0) unlink(name);
    // The program binds port 0 and names the port the system picked on its address line.
    if (!start()) throw std::runtime_error("the dashboard did not start: " + output_);
  }
  ~DashboardProcess() {
    stop();
    if (errors_fd_ >= 0) close(errors_fd_);
  }
  DashboardProcess(const DashboardProcess&) = delete;
  DashboardProcess& operator=(const DashboardProcess&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

  // What the program has written on standard error so far.
  std::string errors() const {
    std::string text;
    char chunk[4096];
    for (off_t offset = 0;;) {
      ssize_t n = pread(errors_fd_, chunk, sizeof chunk, offset);
      if (n <= 0) return text;
      text.append(chunk, static_cast<std::size_t>(n));
      offset += n;
    }
  }

 private:
  bool start() {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errors_fd_ >= 0) posix_spawn_file_actions_adddup2(&actions, errors_fd_, 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::string binary = VELMORA_BINARY;
    std::vector<std::string> args = launcher_;
    args.insert(args.end(), {binary, "ui", "-p", "0"});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return false;
    }
    // Read the banner until the address line has arrived whole (or the program ended).
    const std::string address = "live at: http://127.0.0.1:";
    auto line_at = [&] { return output_.find(address); };
    auto complete = [&] { return line_at() != std::string::npos && output_.ends_with("\n"); };
    output_.clear();
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!complete() && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{out[0], POLLIN, 0};
      if (poll(&fd, 1, 1000) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      output_.append(chunk, static_cast<std::size_t>(n));
    }
    close(out[0]);  // nothing is printed per request: a stray line would end the program (SIGPIPE)
    if (complete()) {
      const char* digits = output_.data() + line_at() + address.size();
      std::uint16_t port = 0;
      auto [end, error] = std::from_chars(digits, output_.data() + output_.size(), port);
      if (error == std::errc{} && *end == '\n' && port != 0) {
        port_ = port;
        return true;
      }
    }
    stop();
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::vector<std::string> launcher_;
  int errors_fd_ = -1;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string output_;
};

// One TCP connection to 127.0.0.1 written and read byte by byte as the test says.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // each send leaves as it is
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False when the peer no longer takes bytes.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void finish_sending() { shutdown(fd_, SHUT_WR); }

  // True when something (bytes or the end) can be read within `wait`.
  bool readable_within(std::chrono::milliseconds wait) {
    pollfd fd{fd_, POLLIN, 0};
    return poll(&fd, 1, static_cast<int>(wait.count())) > 0;
  }

  // What arrives until `marker` has (or the peer closes, or `limit` has passed).
  std::string read_until(std::string_view marker, std::chrono::seconds limit = 60s) {
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!readable_within(200ms)) continue;
      char chunk[65536];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  // Everything until the peer closes (at most `limit` of waiting).
  std::string read_to_end(std::chrono::seconds limit = 60s) {
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!readable_within(200ms)) continue;
      char chunk[65536];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return bytes;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes + "<no end within the time limit>";
  }

 private:
  int fd_ = -1;
};

// Sends the request whole, then reads the whole answer.
inline std::string exchange(std::uint16_t port, std::string_view request) {
  RawConnection connection(port);
  connection.send(request);
  return connection.read_to_end();
}

// Sends each opening on a connection of its own; every connection must be closed without an answer.
inline void expect_closed_without_answer(std::uint16_t port, std::span<const std::string> openings) {
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (const auto& opening : openings) {
    connections.push_back(std::make_unique<RawConnection>(port));
    connections.back()->send(opening);
  }
  for (std::size_t i = 0; i < connections.size(); ++i)
    EXPECT_EQ(connections[i]->read_to_end(40s), "") << openings[i];
}

// The exact bytes of an answer.
inline std::string answer_bytes(int status, std::string_view reason, std::string_view type,
                                std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// The body of an answer (after the blank line).
inline std::string body_of(std::string_view answer) {
  std::size_t end = answer.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

// A POST with the given body and an exact Content-Length.
inline std::string post(std::string_view path, std::string_view body) {
  return "POST " + std::string(path) +
         " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

// One running dashboard shared by the tests of a suite.
class DashboardSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dashboard_ = new DashboardProcess(); }
  static void TearDownTestSuite() {
    delete dashboard_;
    dashboard_ = nullptr;
  }
  static std::uint16_t port() { return dashboard_->port(); }
  static std::string authority() { return "127.0.0.1:" + std::to_string(port()); }

  static inline DashboardProcess* dashboard_ = nullptr;
};

const std::string invalid_json_answer =
    answer_bytes(400, "Bad Request", "application/json", R"({"error":"Invalid JSON"})");

}  // namespace velmora::ui::testing
