#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 (a free port) for tests: it runs on its own thread, keeps
// connections alive, and answers each request with whatever its handler returns.
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct SeenRequest {
  std::string method;
  std::string target;
  std::string head;  // request line and header lines, CR LF kept, without the blank line
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;
  bool has(std::string_view lower_name) const;
  std::string value(std::string_view lower_name) const;  // "" when absent
};

struct Reply {
  std::string bytes;                   // written as is
  bool close = false;                  // close the connection after writing
  bool hang = false;                   // never answer (keep the connection open)
  bool stall = false;                  // after writing `bytes`, send nothing more (keep it open)
  std::chrono::milliseconds delay{0};  // wait before writing
};

// A complete answer with Content-Length (unless `headers` gives its own framing).
Reply reply(int status, std::string_view body = "",
            const std::vector<std::pair<std::string, std::string>>& headers = {},
            std::string_view reason = "Whatever");

// How the server talks: plain HTTP/1.1, or TLS with a certificate of the test authority (see
// test_ca_file) and ALPN choosing h2 whenever the client offers it, or refusing h2; or TLS with a
// self-signed certificate that nothing trusts.
// Or plain HTTP/2 from the first byte (h2c with prior knowledge).
enum class Wire { plain, tls_http1, tls_h2, tls_untrusted, h2c };

// Where the books of a server are kept: every request seen, and how many are being handled at once.
struct ServerBooks;

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const SeenRequest&)>;
  explicit LoopbackServer(Handler handler, Wire wire = Wire::plain);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  std::vector<SeenRequest> requests() const;
  std::size_t connections() const { return connections_.load(); }
  // Highest number of requests being handled at one moment.
  std::size_t peak_in_flight() const { return peak_in_flight_.load(); }

 private:
  struct Impl;
  Handler handler_;
  asio::io_context io_;
  std::uint16_t port_ = 0;
  Wire wire_ = Wire::plain;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> in_flight_{0};
  std::atomic<std::size_t> peak_in_flight_{0};
  std::unique_ptr<Impl> impl_;
  std::vector<std::thread> threads_;
};

// The certificate (PEM) of the authority that signed the TLS servers' certificates, made once per
// process in a temporary folder; trust it through SSL_CERT_FILE.
std::string test_ca_file();

// Client certificates (PEM files) of mutual TLS, made with the authority of test_ca_file: one it signed,
// with its key plain and encrypted (by `passphrase`) and both in one file, and one it did not sign.
struct ClientCertificates {
  std::string cert, key, encrypted_key, passphrase, combined;
  std::string unsigned_cert, unsigned_key;
};
const ClientCertificates& test_client_certificates();

// A port on 127.0.0.1 where nothing listens, so a connection to it is refused: a socket bound there without
// listening holds it for the rest of the process.
std::uint16_t unused_port();

// Runs the built program with arguments and optional standard input; captures both streams.
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
// Standard input is closed once written, or, with `hold_input_until_answers`, once standard output holds
// that many lines naming an "id" (JSON-RPC answers) or closes: a server that stops its work at the end
// of input finishes it first.
ProcessResult run_program(const std::vector<std::string>& args, const std::string& stdin_text = "",
                          const std::vector<std::string>& extra_env = {},
                          std::size_t hold_input_until_answers = 0);

// Runs the built program on a pseudo-terminal (its standard input, output and error), typing `typed` once
// `prompt` has shown; what the terminal showed, and the exit status. Every wait is bounded.
struct TerminalRun {
  int exit_code = -1;
  std::string shown;
};
TerminalRun run_on_terminal(const std::vector<std::string>& args, const std::string& prompt,
                            const std::string& typed, const std::vector<std::string>& extra_env = {});

}  // namespace velmora::testing
