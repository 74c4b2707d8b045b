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

std::expected<ParsedUrl, UrlError> parse_request_url(std::string_view text, bool path_as_is) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  std::string copy(text);
  // Non-http schemes still parse, so that their error can name the URL; spaces and non-ASCII are encoded.
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | (path_as_is ? CURLU_PATH_AS_IS : 0U)) !=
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
  return "builder error for url (" + with_password_masked(error.normalized) + ")";
}

std::string with_password_masked(std::string_view url) {
  // The user information ends at the last "@" of the authority, which ends at the first "/", "?" or "#".
  std::size_t scheme_end = url.find("://");
  std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  std::size_t authority_end = url.find_first_of("/?#", start);
  std::string_view authority =
      url.substr(start, authority_end == std::string_view::npos ? url.npos : authority_end - start);
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) return std::string(url);
  return std::string(url.substr(0, start + colon + 1)) + "***" + std::string(url.substr(start + at));
}

}  // namespace velmora::executor
