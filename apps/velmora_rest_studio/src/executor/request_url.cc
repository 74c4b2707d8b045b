#include "executor/request_url.h"

#include <curl/curl.h>

#include <memory>

namespace velmora::executor {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string get_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::expected<ParsedUrl, UrlError> parse_request_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  std::string copy(text);
  // Non-http schemes still parse, so that their error can name the URL; spaces and non-ASCII are encoded.
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
      CURLUE_OK)
    return std::unexpected(UrlError{UrlFault::unparsable, {}});
  ParsedUrl parsed;
  parsed.normalized = get_part(url.get(), CURLUPART_URL);
  parsed.scheme = get_part(url.get(), CURLUPART_SCHEME);
  parsed.host = get_part(url.get(), CURLUPART_HOST);
  parsed.port = get_part(url.get(), CURLUPART_PORT);
  if ((parsed.scheme != "http" && parsed.scheme != "https") || parsed.host.empty())
    return std::unexpected(UrlError{UrlFault::unsupported, parsed.normalized});
  std::string path = get_part(url.get(), CURLUPART_PATH);
  std::string query = get_part(url.get(), CURLUPART_QUERY);
  parsed.path_and_query = path.empty() ? "/" : path;
  if (!query.empty()) parsed.path_and_query += "?" + query;
  return parsed;
}

std::string builder_error_text(const UrlError& error) {
  if (error.fault == UrlFault::unparsable) return "builder error";
  return "builder error for url (" + error.normalized + ")";
}

}  // namespace velmora::executor
