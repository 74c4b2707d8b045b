/*
 * Turns a TransferSettings into options on a libcurl easy handle. prepare_transfer applies the
 * client's shared settings first and the transfer's own afterwards, so that the later value wins
 * where both set an option. trust_store works out which CA file and directory apply, and small
 * helpers add the certificate, credentials and cookies. set_method chooses the request verb in a
 * separate step.
 */
#include "velmora/http/transfer_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora::http {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string or_default(std::string value, const char* fallback) {
  if (value.empty() && fallback != nullptr) return fallback;
  return value;
}

long curl_http_version(HttpVersion version) {
  switch (version) {
    case HttpVersion::http1_1:
      return CURL_HTTP_VERSION_1_1;
    case HttpVersion::http2:
      return CURL_HTTP_VERSION_2_0;
    case HttpVersion::http2_prior_knowledge:
      return CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE;
    case HttpVersion::negotiated:
      break;
  }
  return CURL_HTTP_VERSION_2TLS;
}

void apply_client_certificate(CURL* easy, const ClientCertificate& certificate) {
  // Without a certificate file, the key file and passphrase are ignored too.
  if (certificate.cert_file.empty()) return;
  curl_easy_setopt(easy, CURLOPT_SSLCERT, certificate.cert_file.c_str());
  curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
  if (!certificate.key_file.empty()) curl_easy_setopt(easy, CURLOPT_SSLKEY, certificate.key_file.c_str());
  if (!certificate.passphrase.empty())
    curl_easy_setopt(easy, CURLOPT_KEYPASSWD, certificate.passphrase.c_str());
}

// A bearer token wins over a user and password. The user is optional, so a name that is present
// but empty still selects Basic or Digest.
void apply_credentials(CURL* easy, const Credentials& credentials) {
  if (!credentials.bearer.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
    curl_easy_setopt(easy, CURLOPT_XOAUTH2_BEARER, credentials.bearer.c_str());
  } else if (credentials.user) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH,
                     static_cast<long>(credentials.digest ? CURLAUTH_DIGEST : CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, credentials.user->c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials.password.c_str());
  }
}

void apply_cookies(CURL* easy, const Cookies& cookies) {
  if (cookies.sent.empty() && cookies.file.empty() && cookies.jar.empty()) return;
  // A file name, even empty, turns the engine on; a file that cannot be read holds no cookies.
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, cookies.file.c_str());
  if (!cookies.sent.empty()) curl_easy_setopt(easy, CURLOPT_COOKIE, cookies.sent.c_str());
  // libcurl writes the jar when the easy handle is cleaned up, not when the transfer ends.
  if (!cookies.jar.empty()) curl_easy_setopt(easy, CURLOPT_COOKIEJAR, cookies.jar.c_str());
}

}  // namespace

// 1.5 gives 1500 ms, -3 gives 0, and NaN fails the comparison and so becomes longest_timeout_s.
std::chrono::milliseconds timeout_from_seconds(double seconds) {
  // Clamped first, so no value can overflow the conversion.
  double bounded = seconds <= longest_timeout_s ? seconds : longest_timeout_s;
  return std::chrono::milliseconds(std::llround(std::max(bounded, 0.0) * 1000.0));
}

// For the file, extra_ca_file wins over SSL_CERT_FILE, which wins over libcurl's built-in path;
// the directory is chosen separately. An empty variable counts as unset.
TrustStore trust_store(const TransferSettings& settings) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  TrustStore store;
  store.file = or_default(environment("SSL_CERT_FILE"), info->cainfo);
  store.dir = or_default(environment("SSL_CERT_DIR"), info->capath);
  if (!settings.extra_ca_file.empty()) store.file = settings.extra_ca_file;
  return store;
}

// libcurl copies the strings set here, but only points to the resolve list: the returned hold must
// live until the transfer has ended.
TransferHold prepare_transfer(const Client& client, CURL* easy, const std::string& url,
                              const TransferSettings& settings) {
  apply_client_settings(client, easy, url.c_str());
  // Zero leaves the client's own total timeout in force.
  if (settings.total_timeout.count() > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (settings.path_as_is) curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // With 0 redirects, following is switched off and the 3xx itself is the result; a limit of 0
  // with following on would make the transfer fail instead.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.max_redirects);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, curl_http_version(settings.http_version));
  if (settings.connect_timeout.count() > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  // This is a lower bound, so TLS 1.3 can still be negotiated.
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Otherwise a proxy's 200 to CONNECT would reach the header callback, and a reader such as
  // FinalHead would settle on it.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // "": every coding this libcurl decodes (gzip, deflate, br, zstd as built).
  if (settings.decode_content) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  if (settings.receive_buffer_bytes > 0)
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, settings.receive_buffer_bytes);
  if (settings.upload_buffer_bytes > 0)
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, settings.upload_buffer_bytes);

  // Set only where they differ from libcurl's defaults, so that its shared CA cache keeps working.
  TrustStore store = trust_store(settings);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // The null test comes first because a std::string must not be compared with a null pointer.
  if (info->cainfo == nullptr || store.file != info->cainfo)
    curl_easy_setopt(easy, CURLOPT_CAINFO, store.file.empty() ? nullptr : store.file.c_str());
  if (info->capath == nullptr || store.dir != info->capath)
    curl_easy_setopt(easy, CURLOPT_CAPATH, store.dir.empty() ? nullptr : store.dir.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, settings.verify ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, settings.verify ? 2L : 0L);
  apply_client_certificate(easy, settings.client_certificate);
  apply_credentials(easy, settings.credentials);
  apply_cookies(easy, settings.cookies);
  // After the client's settings, which set the environment's proxy on every transfer.
  if (settings.proxy) curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy->c_str());
  // A present but empty list still replaces the client's; only an absent one keeps it.
  if (settings.no_proxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, settings.no_proxy->c_str());
  TransferHold hold;
  // Appending returns the head of the list, so ownership is released to the call and taken back
  // from its result, without freeing the entries in between.
  for (const std::string& entry : settings.resolve)
    hold.resolve.reset(curl_slist_append(hold.resolve.release(), entry.c_str()));
  curl_easy_setopt(easy, CURLOPT_RESOLVE, hold.resolve.get());
  return hold;
}

void set_method(CURL* easy, const std::string& method, bool with_body) {
  if (!with_body) curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);  // also drops a body set before
  bool head = method == "HEAD";
  // Has to follow CURLOPT_HTTPGET, which clears NOBODY again.
  curl_easy_setopt(easy, CURLOPT_NOBODY, head ? 1L : 0L);
  // A custom verb is needed only where libcurl would send another: DELETE without a body would go
  // out as GET, GET with a body as POST. Elsewhere null clears a verb left from earlier use, and
  // lets libcurl change POST to GET on a redirect that asks for it.
  bool libcurls_own = head || (method == "GET" && !with_body) || (method == "POST" && with_body);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, libcurls_own ? nullptr : method.c_str());
}

std::string FailureText::cause(CURLcode code) const {
  if (text[0] != '\0') return text;
  return curl_easy_strerror(code);
}

}  // namespace velmora::http
