#pragma once
// URL checks shared by the request executor and the load engine.
#include <expected>
#include <string>
#include <string_view>

namespace velmora::executor {

struct ParsedUrl {
  std::string normalized;  // as libcurl's URL API serialises it
  std::string scheme;      // lower case
  std::string host;
  std::string port;            // empty when the URL gives none
  std::string path_and_query;  // path plus "?" query, "/" at least
};

enum class UrlFault { unparsable, unsupported };

struct UrlError {
  UrlFault fault;
  std::string normalized;  // set for `unsupported` (the URL parsed but cannot be requested)
};

// An absolute http or https URL with a host; "." and ".." segments kept when `path_as_is`.
std::expected<ParsedUrl, UrlError> parse_request_url(std::string_view url, bool path_as_is = false);

// The URL as shown to people: a password in it becomes "***" ("http://user:***@host/"); sent unchanged.
std::string with_password_masked(std::string_view url);

// "builder error", with " for url (...)" when the URL parsed (its password masked).
std::string builder_error_text(const UrlError& error);

}  // namespace velmora::executor
