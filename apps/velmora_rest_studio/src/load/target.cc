// Where a load test's requests go: parsed once per run, and sent over raw sockets only where that
// cannot differ from what libcurl would send.
#include <velmora/http/header_fields.h>
#include "executor/request_url.h"
#include "load/engine.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace velmora::load {

namespace {

bool proxy_in_environment(bool tls) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (tls) return set("https_proxy") || set("HTTPS_PROXY") || set("all_proxy") || set("ALL_PROXY");
  return set("http_proxy") || set("HTTP_PROXY") || set("all_proxy") || set("ALL_PROXY");
}

// Printable ASCII without blanks and without user information: the request line and Host header are
// then the URL's own bytes, exactly as libcurl would write them.
bool plain_url_text(std::string_view url) {
  return std::ranges::all_of(url, [](char c) { return c > 0x20 && c < 0x7F; }) &&
         url.find('@') == std::string_view::npos;
}

// Fields that change how the message is framed or routed are left to libcurl.
bool framing_field(const std::string& name) {
  return name == "host" || name == "content-length" || name == "transfer-encoding" || name == "expect" ||
         name == "connection";
}

// Fields HTTP/2 forbids, which libcurl drops or rewrites when it speaks h2.
bool connection_field(const std::string& name) {
  return name == "keep-alive" || name == "proxy-connection" || name == "upgrade" || name == "te";
}

// The run's header fields: "accept: */*" unless given, then every valid field, names as given.
std::vector<std::pair<std::string, std::string>> header_fields(const http::HeaderFields& headers) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (!headers.contains("accept")) fields.emplace_back("accept", "*/*");
  for (const auto& [name, value] : headers)
    if (http::valid_header_name(name) && http::valid_header_value(value)) fields.emplace_back(name, value);
  return fields;
}

}  // namespace

LoadTarget plan_load_target(const LoadOptions& options, Route route) {
  const std::string& method = options.method;
  std::string_view url = options.url;
  auto parsed = executor::parse_request_url(url);
  if (!parsed) return {};
  LoadTarget target;
  target.url = parsed->normalized;
  target.kind = LoadTarget::Kind::libcurl;
  target.with_body = method != "HEAD" && (method == "POST" || options.body.has_value());
  if (target.with_body) target.request = options.body.value_or("");
  bool tls = parsed->scheme == "https";
  // Fields that frame or route the message stay with libcurl, and so do those HTTP/2 forbids over TLS.
  auto left_to_libcurl = [tls](const auto& field) {
    std::string name = http::lower_case_name(field.first);
    return framing_field(name) || (tls && connection_field(name));
  };
  if (route != Route::automatic || (parsed->scheme != "http" && !tls) || proxy_in_environment(tls) ||
      !plain_url_text(url) || parsed->host.find('%') != std::string::npos ||
      (tls && options.transfer.max_redirects != max_redirects) ||
      std::ranges::any_of(options.headers, left_to_libcurl))
    return target;

  const unsigned default_port = tls ? 443 : 80;
  unsigned port = default_port;
  if (!parsed->port.empty()) {
    auto [end, ec] = std::from_chars(parsed->port.data(), parsed->port.data() + parsed->port.size(), port);
    if (ec != std::errc() || end != parsed->port.data() + parsed->port.size() || port == 0 || port > 65535)
      return target;
  }
  std::string host_header = parsed->host;
  if (port != default_port) host_header += ":" + std::to_string(port);
  std::string host = parsed->host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  std::string body = std::move(target.request);
  target.kind = LoadTarget::Kind::raw;
  target.tls = tls;
  target.authority = host_header;
  target.path = parsed->path_and_query;
  target.host = std::move(host);
  target.port = std::to_string(port);
  target.request = method + " " + parsed->path_and_query + " HTTP/1.1\r\nHost: " + host_header + "\r\n";
  for (const auto& [name, value] : header_fields(options.headers)) {
    target.request += name + ": " + value + "\r\n";
    if (tls) target.fields.emplace_back(http::lower_case_name(name), value);
  }
  if (target.with_body) {
    target.content_length = std::to_string(body.size());
    target.request += "Content-Length: " + target.content_length + "\r\n";
  }
  target.request += "\r\n";
  target.head_size = target.request.size();
  target.request += body;
  return target;
}

}  // namespace velmora::load
