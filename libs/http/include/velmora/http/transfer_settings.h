#pragma once
// How every libcurl transfer of the program is made, in one place: the request executor, the load
// engine's libcurl path and the updater's download all configure their easy handles here, and the
// load engine's own TLS client takes the certificates it trusts from here too (its ALPN offer, h2 then
// http/1.1, is its own).
#include "velmora/http/client.h"
#include "velmora/http/curl_asio.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace velmora::http {

// The certificates trusted: SSL_CERT_FILE and SSL_CERT_DIR when set (as curl and OpenSSL tools do),
// otherwise libcurl's own defaults. An extra CA file takes the place of the bundle file; the directory
// store stays, so the system's CAs are still trusted.
struct TrustStore {
  std::string file;  // empty: none
  std::string dir;   // empty: none
};
TrustStore trust_store(const TransferSettings& settings);

// What libcurl reads of ours after the setting: keep it until the transfer has ended.
struct TransferHold {
  struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, ListFree> resolve;
};

// Prepares `easy` for a transfer to `url`: the client's settings (pool, proxies, timeout), http and https
// only, redirects followed, HTTP/2 offered over TLS by ALPN, TLS 1.2 at least, proxy CONNECT heads kept
// out of the header callback, then `settings` (trust, client certificate, timeouts, redirects, the HTTP
// version, proxy, names resolved, credentials, cookies). The caller adds its method, headers, body and
// callbacks.
[[nodiscard]] TransferHold prepare_transfer(const Client& client, CURL* easy, const std::string& url,
                                            const TransferSettings& settings);

// Sends `method` (a token in upper case, see method.h) on `easy`, whose body, when it has one, the caller
// has set: HEAD asks for no body in the answer, a GET without a body and a POST with one keep libcurl's
// own handling (on a 301, 302 or 303 such a POST goes on as a GET), and every other method goes out as
// given, on redirects too. Each option is set either way, so that a handle used again keeps nothing of an
// earlier method.
void set_method(CURL* easy, const std::string& method, bool with_body);

// libcurl's own words for why a transfer failed ("SSL certificate problem: …", "Failed to connect to …").
// Attach it to an easy handle that it outlives; libcurl empties it when a transfer starts.
struct FailureText {
  char text[CURL_ERROR_SIZE] = {};
  void attach(CURL* easy) { curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, text); }
  std::string cause(CURLcode code) const;
};

}  // namespace velmora::http
