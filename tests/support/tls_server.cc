#include "support/tls_server.h"

#include "support/loopback_server.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::testing {

namespace {

std::atomic<int> instances{0};

bool accepts(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket probe(io);
  asio::error_code ec;
  probe.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

}  // namespace

TlsServer::TlsServer() {
  dir_ = std::filesystem::temp_directory_path() /
         ("velmora-tls-" + std::to_string(getpid()) + "-" + std::to_string(instances++));
  std::filesystem::create_directories(dir_);
  std::string key = (dir_ / "key.pem").string();
  std::string make_cert =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + certificate() + " >/dev/null 2>&1";
  if (std::system(make_cert.c_str()) != 0) return;
  port_ = unused_port();
  std::vector<std::string> args{
      "/usr/bin/openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
      certificate(),      "-key",     key,      "-www"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = 0;
    return;
  }
  // Wait (bounded) until it listens, so that a failure is the TLS one, not a refusal.
  for (int attempt = 0; attempt < 100 && !listening_; ++attempt) {
    listening_ = accepts(port_);
    if (!listening_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TlsServer::~TlsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace velmora::testing
