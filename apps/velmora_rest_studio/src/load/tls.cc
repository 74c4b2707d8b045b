#include "load/tls.h"

#include <velmora/http/transfer_settings.h>

#include <asio/ip/address.hpp>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

namespace velmora::load {

namespace {

bool is_address(const std::string& host) {
  asio::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

// The key's pass phrase, from the certificate settings; never a prompt on the terminal.
int pass_phrase(char* buffer, int size, int, void* userdata) {
  const auto* phrase = static_cast<const std::string*>(userdata);
  int length = static_cast<int>(std::min<std::size_t>(phrase->size(), static_cast<std::size_t>(size)));
  std::memcpy(buffer, phrase->data(), static_cast<std::size_t>(length));
  return length;
}

}  // namespace

std::optional<std::string> use_client_certificate(SSL_CTX* ctx, const http::ClientCertificate& certificate) {
  if (certificate.cert_file.empty()) return std::nullopt;
  SSL_CTX_set_default_passwd_cb(ctx, &pass_phrase);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<std::string*>(&certificate.passphrase));
  const std::string& key = certificate.key_file.empty() ? certificate.cert_file : certificate.key_file;
  bool loaded = SSL_CTX_use_certificate_chain_file(ctx, certificate.cert_file.c_str()) == 1 &&
                SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
                SSL_CTX_check_private_key(ctx) == 1;
  // The pass phrase is read while the key loads only.
  SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
  SSL_CTX_set_default_passwd_cb(ctx, nullptr);
  unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  if (loaded) return std::nullopt;
  char reason[256] = {};
  ERR_error_string_n(error, reason, sizeof reason);
  return std::string(reason);
}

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
  // A certificate that cannot be loaded leaves none shown; the command line refuses it before the run.
  use_client_certificate(ctx, settings.client_certificate);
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
