#pragma once
// The client's plain types, free of libcurl and Asio so that records and interfaces can name them: the
// settings of the shared client and of one transfer, and the handle on the client itself.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::http {

struct ClientSettings {
  std::chrono::milliseconds total_timeout{0};  // 0: no limit
  std::chrono::seconds idle_timeout{118};      // pooled connections idle longer are dropped
  long max_idle_connections = 0;               // size of the connection cache; 0: libcurl's default
};

class CurlMulti;

// A shared, thread-safe handle on one connection pool (see curl_asio.h). Cheap to copy.
using Client = std::shared_ptr<CurlMulti>;

// The longest total time one request may be given: a day. The command line, the dashboard and the MCP
// server refuse longer timeouts where they read them, as curl refuses a number too large.
inline constexpr double longest_timeout_s = 86'400;

// Seconds (above 0, at most longest_timeout_s; longer ones are taken as that) as a total timeout, to the
// nearest millisecond. Every reader of a timeout in seconds (the command line, the dashboard, MCP)
// converts through here.
std::chrono::milliseconds timeout_from_seconds(double seconds);

// One part of a multipart/form-data body (see form.h for how it is sent).
struct FormPart {
  enum class Source {
    text,         // `data` is the field's value
    file_upload,  // `data` is a path: its bytes are sent as a file, with a filename
    file_text,    // `data` is a path: its bytes are the field's value, without a filename
  };
  std::string name;
  std::string data;
  Source source = Source::text;
  std::string type;  // the part's Content-Type; empty: none, or for uploads libcurl's guess
  std::optional<std::string> filename;  // the filename sent instead of the path's last part
};

// Who a transfer says it is, through libcurl's authentication (which sends it to the host asked, not to
// other hosts a redirect leads to). Never shown anywhere.
struct Credentials {
  std::optional<std::string> user;  // with `password`: basic authentication, or digest
  std::string password;
  bool digest = false;
  std::string bearer;  // a bearer token instead; empty: none
};

// libcurl's cookie engine, on when any of these is given: cookies it sends ("a=1; b=2"), a file of
// cookies it reads (Netscape format or Set-Cookie lines), a jar it writes what it knows to at the end.
// Cookies a response sets are sent on the next hop of a redirect.
struct Cookies {
  std::string sent;
  std::string file;
  std::string jar;
};

// The certificate a transfer shows the server for mutual TLS: PEM files; the key in the certificate's file
// unless given apart, and the pass phrase of an encrypted key.
struct ClientCertificate {
  std::string cert_file;  // empty: none
  std::string key_file;
  std::string passphrase;
};

// The HTTP a transfer speaks.
enum class HttpVersion {
  negotiated,             // HTTP/2 offered over TLS by ALPN, HTTP/1.1 otherwise
  http1_1,                // HTTP/1.1 only
  http2,                  // HTTP/2 over TLS, and asked for by an upgrade (h2c) over plain HTTP
  http2_prior_knowledge,  // HTTP/2 from the first byte, plain HTTP included, without asking
};

// Redirects followed at most unless a transfer says otherwise.
inline constexpr long default_max_redirects = 10;

// What one transfer asks beyond the client's settings (see transfer_settings.h for how it is applied).
struct TransferSettings {
  std::chrono::milliseconds total_timeout{0};  // 0: the client's own
  long max_redirects = default_max_redirects;  // 0: redirects are not followed
  bool verify = true;                          // false: neither the certificate nor the host name is checked
  std::string extra_ca_file;                   // a CA bundle trusted in addition to the store
  // Accept-Encoding with every coding libcurl was built to decode, and the body decoded; otherwise none is
  // asked for and a body comes as sent.
  bool decode_content = false;
  // libcurl's receive and upload buffers, the most one read hands over and one send takes; 0: libcurl's
  // defaults (16 KiB, 64 KiB). Larger moves a large body in fewer calls.
  long receive_buffer_bytes = 0;
  long upload_buffer_bytes = 0;
  // Once it reads true the transfer is abandoned and ends as CURLE_ABORTED_BY_CALLBACK; it must outlive
  // the transfer. Looked at every 50 ms, so a caller can stop a request that waits on a silent server.
  const std::atomic<bool>* interrupt = nullptr;
  // "." and ".." path segments go out as written instead of being resolved.
  bool path_as_is = false;
  Credentials credentials;
  Cookies cookies;
  ClientCertificate client_certificate;
  std::optional<std::string> proxy;     // instead of the environment's (HTTP_PROXY, …); "": none
  std::optional<std::string> no_proxy;  // instead of NO_PROXY: hosts reached without the proxy
  std::vector<std::string> resolve;     // "HOST:PORT:ADDRESS": where HOST:PORT connects, not looked up
  std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's own (300 s)
  HttpVersion http_version = HttpVersion::negotiated;
};

}  // namespace velmora::http
