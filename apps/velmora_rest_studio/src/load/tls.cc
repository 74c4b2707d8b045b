#include "load/tls.h"

#include <velmora/http/transfer_settings.h>

#include <asio/ip/address.hpp>

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace velmora::load {

namespace {

bool is_address(const std::string& host) {
  asio::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

}  // namespace

std::unique_ptr<asio::ssl::context> make_tls_context(const http::TransferSettings& settings) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* ctx = context->native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  context->set_verify_mode(settings.verify ? asio::ssl::verify_peer : asio::ssl::verify_none);
  // A store that cannot be read leaves nothing trusted: every handshake then fails verification.
  http::TrustStore store = http::trust_store(settings);
  SSL_CTX_load_verify_locations(ctx, store.file.empty() ? nullptr : store.file.c_str(),
                                store.dir.empty() ? nullptr : store.dir.c_str());
  ERR_clear_error();
  static constexpr unsigned char alpn[] = "\x02h2\x08http/1.1";
  SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn - 1);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  return context;
}

void prepare_tls_connection(SSL* ssl, const std::string& host, SSL_SESSION* session) {
  if (is_address(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    // SSL_set_tlsext_host_name, without the macro's C cast.
    SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
    SSL_set1_host(ssl, host.c_str());
  }
  if (session != nullptr) SSL_set_session(ssl, session);
}

std::string_view negotiated_protocol(SSL* ssl) {
  const unsigned char* data = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl, &data, &length);
  if (data == nullptr) return {};
  return {reinterpret_cast<const char*>(data), length};
}

SavedSession resumable_session(SSL* ssl) {
  SSL_SESSION* session = SSL_get1_session(ssl);
  if (session != nullptr && SSL_SESSION_is_resumable(session) == 0) {
    SSL_SESSION_free(session);
    session = nullptr;
  }
  return SavedSession(session);
}

}  // namespace velmora::load
