#pragma once
// Proxy settings read once from the environment (lower-case names first, as libcurl does).
#include <string>
#include <string_view>

namespace velmora::http {

struct ProxyConfig {
  std::string http;      // http_proxy / HTTP_PROXY
  std::string https;     // https_proxy / HTTPS_PROXY
  std::string all;       // all_proxy / ALL_PROXY
  std::string no_proxy;  // no_proxy / NO_PROXY
};

ProxyConfig proxy_from_environment();

// The proxy for a URL by its scheme; empty for none.
const std::string& proxy_for(const ProxyConfig& config, std::string_view url);

}  // namespace velmora::http
