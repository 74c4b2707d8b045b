#pragma once
// An `openssl s_server -www` on 127.0.0.1 (on the port it binds for port 0) with a self-signed certificate
// for 127.0.0.1, generated for the test; it is also the CA that signed itself, so a test can trust it by
// file. Given the certificate of an authority, it asks every client for a certificate and refuses the
// handshake without one that authority signed (mutual TLS). Stopped by its process id when the object
// goes away.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::testing {

class TlsServer {
 public:
  explicit TlsServer(const std::string& client_ca = {});
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  bool listening() const { return listening_; }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string certificate() const { return (dir_ / "cert.pem").string(); }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = 0;
  bool listening_ = false;
};

}  // namespace velmora::testing
