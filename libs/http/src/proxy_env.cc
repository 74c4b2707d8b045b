/*
 * Reads the proxy variables into a ProxyConfig and picks from it the proxy for a URL.
 */
#include "proxy_env.h"

#include <strings.h>
#include <cstdlib>

namespace velmora::http {

namespace {
// An empty variable counts as unset: with http_proxy empty, HTTP_PROXY is still tried.
std::string first_set(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}
}  // namespace

ProxyConfig proxy_from_environment() {
  return ProxyConfig{first_set("http_proxy", "HTTP_PROXY"), first_set("https_proxy", "HTTPS_PROXY"),
                     first_set("all_proxy", "ALL_PROXY"), first_set("no_proxy", "NO_PROXY")};
}

// The result refers into config, which must outlive it. An empty proxy for the scheme, or any
// other scheme, falls back to config.all.
const std::string& proxy_for(const ProxyConfig& config, std::string_view url) {
  auto scheme_is = [&](std::string_view scheme) {
    return url.size() > scheme.size() && strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
  };
  if (scheme_is("https://") && !config.https.empty()) return config.https;
  if (scheme_is("http://") && !config.http.empty()) return config.http;
  return config.all;
}

}  // namespace velmora::http
