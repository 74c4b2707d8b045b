// Certificates for the loopback TLS servers, made once per process with the openssl command: a test
// authority, a server certificate it signed for 127.0.0.1 and localhost, and a self-signed one; and the
// client certificates of mutual TLS, one the authority signed (its key also encrypted, and both in one
// file) and one it did not.
#include "support/loopback_internal.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace velmora::testing {

namespace {

// Generates a set of PEM files with openssl commands on first use, hands out their paths, and
// builds server TLS contexts from them. The set sits behind a function-local static in
// certificates(), so whichever caller comes first pays for the generation and later ones share the
// same files. make_server_tls_context also installs select_protocol, which runs later, during
// handshakes in which the client offers ALPN protocols.
struct Certificates {
  std::filesystem::path dir;
  std::string ca, server_key, server_cert, stray_key, stray_cert;
  ClientCertificates client;
};

const Certificates& certificates() {
  // Threads arriving together wait until the first has made the files; the process id in the
  // folder name keeps test programs running side by side apart.
  static const Certificates made = [] {
    Certificates c;
    c.dir = std::filesystem::temp_directory_path() / ("velmora-test-ca-" + std::to_string(getpid()));
    std::filesystem::create_directories(c.dir);
    auto at = [&](const char* name) { return (c.dir / name).string(); };
    c.ca = at("ca.pem");
    c.server_key = at("server.key");
    c.server_cert = at("server.pem");
    c.stray_key = at("stray.key");
    c.stray_cert = at("stray.pem");
    c.client = {.cert = at("client.pem"),
                .key = at("client.key"),
                .encrypted_key = at("client-encrypted.key"),
                .passphrase = "velmora pass",
                .combined = at("client-combined.pem"),
                .unsigned_cert = at("client-stray.pem"),
                .unsigned_key = at("client-stray.key")};
    // `openssl x509 -req` takes the extensions of the certificates it signs from these files, so
    // they must exist before the commands run.
    std::ofstream(at("san.ext")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    std::ofstream(at("client.ext")) << "extendedKeyUsage=clientAuth\n";
    // -nodes leaves the private keys unencrypted, so the servers can load them without a
    // passphrase.
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
    const std::string quiet = " >/dev/null 2>&1";
    // The order matters: the authority comes first, each signing request before the certificate
    // made from it, and the plain client key before its encrypted copy. The passphrase contains a
    // space, hence the single quotes for the shell.
    const std::string commands[] = {
        "openssl req -x509" + key + " -subj /CN=velmora-test-ca -keyout " + at("ca.key") + " -out " + c.ca,
        "openssl req" + key + " -subj /CN=127.0.0.1 -keyout " + c.server_key + " -out " + at("server.csr"),
        "openssl x509 -req -in " + at("server.csr") + " -CA " + c.ca + " -CAkey " + at("ca.key") +
            " -CAcreateserial -days 2 -extfile " + at("san.ext") + " -out " + c.server_cert,
        "openssl req -x509" + key + " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
            c.stray_key + " -out " + c.stray_cert,
        "openssl req" + key + " -subj /CN=velmora-client -keyout " + c.client.key + " -out " +
            at("client.csr"),
        "openssl x509 -req -in " + at("client.csr") + " -CA " + c.ca + " -CAkey " + at("ca.key") +
            " -CAcreateserial -days 2 -extfile " + at("client.ext") + " -out " + c.client.cert,
        "openssl pkey -in " + c.client.key + " -aes256 -passout 'pass:" + c.client.passphrase + "' -out " +
            c.client.encrypted_key,
        "openssl req -x509" + key + " -subj /CN=velmora-stray-client -keyout " + c.client.unsigned_key +
            " -out " + c.client.unsigned_cert,
    };
    for (const std::string& command : commands) std::system((command + quiet).c_str());
    // Joins the finished certificate and its plain key, so it has to follow the commands.
    std::ofstream(c.client.combined) << std::ifstream(c.client.cert).rdbuf()
                                     << std::ifstream(c.client.key).rdbuf();
    std::atexit([] { std::filesystem::remove_all(certificates().dir); });
    return c;
  }();
  return made;
}

int select_protocol(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
                    unsigned int offered_length, void* allow_h2) {
  // ALPN lists put a length byte before each name: 2 + "h2" and 8 + "http/1.1" make 12 bytes, and
  // `sizeof - 1` drops the literal's closing zero. They are static because the chosen pointer
  // refers into them after the callback returns.
  static constexpr unsigned char h2[] = "\x02h2\x08http/1.1";
  static constexpr unsigned char http1[] = "\x08http/1.1";
  bool h2_allowed = allow_h2 != nullptr;
  const unsigned char* ours = h2_allowed ? h2 : http1;
  unsigned int ours_length = h2_allowed ? sizeof h2 - 1 : sizeof http1 - 1;
  unsigned char* chosen = nullptr;
  // The server's order decides: a client offering http/1.1 before h2 still gets h2 when it is
  // allowed. With no protocol in common, NOACK lets the handshake go on without ALPN.
  if (SSL_select_next_proto(&chosen, out_length, ours, ours_length, offered, offered_length) !=
      OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

std::string test_ca_file() {
  return certificates().ca;
}

const ClientCertificates& test_client_certificates() {
  return certificates().client;
}

asio::ssl::context make_server_tls_context(Wire wire) {
  const Certificates& c = certificates();
  asio::ssl::context context(asio::ssl::context::tls_server);
  bool stray = wire == Wire::tls_untrusted;
  context.use_certificate_chain_file(stray ? c.stray_cert : c.server_cert);
  context.use_private_key_file(stray ? c.stray_key : c.server_key, asio::ssl::context::pem);
  // The callback's argument only says whether h2 may be chosen.
  static int allow = 1;
  // Only tls_h2 passes a non-null argument; with any other wire, a client offering both h2 and
  // http/1.1 is given http/1.1.
  SSL_CTX_set_alpn_select_cb(context.native_handle(), &select_protocol,
                             wire == Wire::tls_h2 ? &allow : nullptr);
  return context;
}

}  // namespace velmora::testing
