#pragma once
// TLS on the load engine's fast path: one client context per run, trusting what the shared client
// trusts and offering the protocols it offers, and the settings of each connection (SNI, host-name
// check, resumption of the connection's previous session).
#include <velmora/http/client.h>

#include <asio/ssl/context.hpp>

#include <openssl/ssl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::load {

// TLS 1.2 at least, ALPN offering h2 then http/1.1, and the trust of the shared client's transfers:
// the same store (SSL_CERT_FILE/SSL_CERT_DIR, an extra CA file) and, unless turned off, peer verification;
// and the client certificate they show, if any.
std::unique_ptr<asio::ssl::context> make_tls_context(const http::TransferSettings& settings);

// Makes `ctx` show `certificate` (see http::ClientCertificate); OpenSSL's reason when it cannot be loaded
// (a file not read, a key not matching, a wrong pass phrase). Nothing to do without a certificate.
std::optional<std::string> use_client_certificate(SSL_CTX* ctx, const http::ClientCertificate& certificate);

// Before the handshake of one connection: SNI (for names, not addresses), the name or address the
// certificate must carry, and the session to resume (may be null).
void prepare_tls_connection(SSL* ssl, const std::string& host, SSL_SESSION* session);

// What ALPN settled on: "h2", "http/1.1", or "" when the server chose nothing.
std::string_view negotiated_protocol(SSL* ssl);

// Owns the session of a connection so that the next connection of the same user can resume it.
struct SessionFree {
  void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using SavedSession = std::unique_ptr<SSL_SESSION, SessionFree>;
SavedSession resumable_session(SSL* ssl);

}  // namespace velmora::load
