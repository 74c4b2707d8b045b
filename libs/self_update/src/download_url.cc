/*
 * Decides which URLs a download may use and resolves where a redirect leads, leaving the parsing
 * to libcurl so that the host examined here is the one libcurl would see. A resolved target is an
 * ordinary URL again and goes back through the acceptance check before it is requested.
 */
#include "download.h"
#include "velmora/updater.h"

#include <curl/curl.h>

#include <memory>

namespace velmora::updater {

namespace {
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
}  // namespace

bool is_accepted_download_url(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  // Plain http only when the host itself is the loopback name: a prefix test would also let
  // http://localhost.example.com or http://localhost@example.com through.
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return false;
  // libcurl needs a terminating NUL, which a string_view does not promise.
  std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* raw_host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw_host, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, TextDeleter> host(raw_host);
  std::string_view name(host.get());
  return name == "localhost" || name == "127.0.0.1";
}

namespace detail {

std::string redirect_target(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) !=
          CURLUE_OK)
    return location;
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return location;
  std::unique_ptr<char, TextDeleter> resolved(raw);
  return resolved.get();
}

}  // namespace detail

}  // namespace velmora::updater
