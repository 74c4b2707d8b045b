#include "executor/executor.h"
#include "runtime/runtime.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace velmora::executor {
namespace {

// A TLS server whose certificate no system authority signed: the request must fail while sending.
TEST(ExecuteRequestTls, UntrustedCertificateFailsWhileSending) {
  auto dir = std::filesystem::temp_directory_path() / ("velmora-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make_cert.c_str()), 0);
  std::string port = std::to_string(testing::unused_port());
  std::vector<std::string> args{"/usr/bin/openssl",
                                "s_server",
                                "-quiet",
                                "-accept",
                                "127.0.0.1:" + port,
                                "-cert",
                                cert,
                                "-key",
                                key,
                                "-www"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

  // Wait (bounded) until the server listens, so that the failure below is the TLS one, not a refusal.
  bool listening = false;
  for (int attempt = 0; attempt < 100 && !listening; ++attempt) {
    asio::io_context io;
    asio::ip::tcp::socket probe(io);
    asio::error_code ec;
    probe.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))}, ec);
    listening = !ec;
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  HttpClient client = build_http_client();
  auto result =
      runtime::block_on(execute_request(client, "GET", "https://127.0.0.1:" + port + "/", {}, std::nullopt));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(listening);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "HTTP Connection Error: error sending request for url (https://127.0.0.1:" + port + "/)");
}

}  // namespace
}  // namespace velmora::executor
