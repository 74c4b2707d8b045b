#pragma once
// Inside the loopback server: the books every connection writes to, the test certificates, and the
// HTTP/2 side.
#include "support/loopback_server.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include <spawn.h>

namespace velmora::testing {

using TlsSocket = asio::ssl::stream<asio::ip::tcp::socket>;

struct ServerBooks {
  LoopbackServer::Handler& handler;
  std::mutex& mutex;
  std::vector<SeenRequest>& seen;
  std::atomic<std::size_t>& in_flight;
  std::atomic<std::size_t>& peak;

  // Records the request and asks the handler; the request counts as in flight until `end`.
  Reply begin(const SeenRequest& request);
  void end() { --in_flight; }
};

// A server context for `wire` (one of the TLS kinds).
asio::ssl::context make_server_tls_context(Wire wire);

// Serves HTTP/2 on an established TLS connection, or on a plain one whose client speaks it from the first
// byte, until the client goes.
asio::awaitable<void> serve_h2(TlsSocket stream, ServerBooks& books);
asio::awaitable<void> serve_h2(asio::ip::tcp::socket socket, ServerBooks& books);

// Starts args[0] with the test's environment and `extra_env` ("NAME=value", replacing a variable of that
// name), its descriptors set up by `actions`; its process id, or -1.
pid_t spawn_program(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions,
                    const std::vector<std::string>& extra_env);

}  // namespace velmora::testing
