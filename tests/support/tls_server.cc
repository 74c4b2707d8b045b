#include "support/tls_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::testing {

namespace {

std::atomic<int> instances{0};

// The port s_server names on its "ACCEPT 127.0.0.1:PORT" line, once the line is whole in `file`.
std::uint16_t accepting_port(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string prefix = "ACCEPT 127.0.0.1:";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(prefix) || in.eof()) continue;
    std::uint16_t port = 0;
    auto [end, error] = std::from_chars(line.data() + prefix.size(), line.data() + line.size(), port);
    if (error == std::errc{} && end == line.data() + line.size()) return port;
  }
  return 0;
}

}  // namespace

TlsServer::TlsServer(const std::string& client_ca) {
  dir_ = std::filesystem::temp_directory_path() /
         ("velmora-tls-" + std::to_string(getpid()) + "-" + std::to_string(instances++));
  std::filesystem::create_directories(dir_);
  std::string key = (dir_ / "key.pem").string();
  std::string make_cert =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + certificate() + " >/dev/null 2>&1";
  if (std::system(make_cert.c_str()) != 0) return;
  // Port 0: s_server binds the port the system picks and names it on standard output; both of its streams
  // go to a file.
  std::vector<std::string> args{"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                certificate(),      "-key",     key,       "-www"};
  // s_server goes on after a failed check unless told to return the error.
  if (!client_ca.empty())
    args.insert(args.end(), {"-Verify", "1", "-verify_return_error", "-CAfile", client_ca});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::filesystem::path accept_file = dir_ / "output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, accept_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);  // its complaints about refused handshakes too
  int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = 0;
    return;
  }
  // The line comes once it listens; wait (bounded) for it, so that a failure is the TLS one, not a refusal.
  for (int attempt = 0; attempt < 100 && port_ == 0; ++attempt) {
    port_ = accepting_port(accept_file);
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  listening_ = port_ != 0;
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
