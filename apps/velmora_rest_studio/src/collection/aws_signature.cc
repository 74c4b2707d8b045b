#include "collection/aws_signature.h"
#include <velmora/http/header_fields.h>
#include <velmora/text/unicode_text.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <map>

namespace velmora::collection {

namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

std::string sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// RFC 3986: everything but the unreserved characters, upper-case hex.
std::string aws_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    out += unreserved ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out;
}

std::string canonical_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    pairs.emplace_back(aws_encoded(percent_decoded(pair.substr(0, eq))),
                       eq == std::string_view::npos ? "" : aws_encoded(percent_decoded(pair.substr(eq + 1))));
  }
  std::ranges::sort(pairs);
  std::string out;
  for (const auto& [key, value] : pairs) out += (out.empty() ? "" : "&") + key + "=" + value;
  return out;
}

struct UrlParts {
  std::string host;  // with a port that is not the scheme's own
  std::string path;
  std::string query;
};

UrlParts parts_of(std::string_view url) {
  UrlParts parts;
  std::size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  tail = tail.substr(0, tail.find('#'));
  std::size_t question = tail.find('?');
  parts.path = std::string(tail.substr(0, question));
  if (parts.path.empty()) parts.path = "/";
  if (question != std::string_view::npos) parts.query = std::string(tail.substr(question + 1));
  bool https = url.starts_with("https://");
  std::string host(authority);
  if ((https && host.ends_with(":443")) || (!https && host.ends_with(":80"))) host.resize(host.rfind(':'));
  parts.host = host;
  return parts;
}

}  // namespace

std::string aws_signing_key(std::string_view secret_key, std::string_view date, std::string_view region,
                            std::string_view service) {
  std::string key = hmac_sha256("AWS4" + std::string(secret_key), date);
  key = hmac_sha256(key, region);
  key = hmac_sha256(key, service);
  return hmac_sha256(key, "aws4_request");
}

std::vector<KeyValue> aws_v4_headers(const AwsKeys& keys, std::string_view method, std::string_view url,
                                     const std::vector<KeyValue>& headers, std::string_view body,
                                     std::chrono::system_clock::time_point at) {
  const std::string region = keys.region.empty() ? "us-east-1" : keys.region;
  const std::string service = keys.service.empty() ? "execute-api" : keys.service;
  auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  const std::string amz_date = fmt::format("{:%Y%m%dT%H%M%S}Z", seconds);
  const std::string date = amz_date.substr(0, 8);
  UrlParts parts = parts_of(url);

  std::vector<KeyValue> added{{"X-Amz-Date", amz_date}};
  if (!keys.session_token.empty()) added.push_back({"X-Amz-Security-Token", keys.session_token});
  std::map<std::string, std::string> signed_headers{{"host", parts.host}};
  for (const std::vector<KeyValue>* list : {&headers, static_cast<const std::vector<KeyValue>*>(&added)}) {
    for (const KeyValue& header : *list) {
      std::string name = http::lower_case_name(header.key);
      if (name == "content-type" || name.starts_with("x-amz-"))
        signed_headers[name] = std::string(text::trim(header.value));
    }
  }
  std::string canonical_headers, names;
  for (const auto& [name, value] : signed_headers) {
    canonical_headers += name + ":" + value + "\n";
    names += (names.empty() ? "" : ";") + name;
  }
  const std::string canonical_request = std::string(method) + "\n" + parts.path + "\n" +
                                        canonical_query(parts.query) + "\n" + canonical_headers + "\n" +
                                        names + "\n" + hex(sha256(body));
  const std::string scope = date + "/" + region + "/" + service + "/aws4_request";
  const std::string to_sign =
      "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + hex(sha256(canonical_request));
  const std::string signature =
      hex(hmac_sha256(aws_signing_key(keys.secret_key, date, region, service), to_sign));
  added.push_back({"Authorization", "AWS4-HMAC-SHA256 Credential=" + keys.access_key + "/" + scope +
                                        ", SignedHeaders=" + names + ", Signature=" + signature});
  return added;
}

}  // namespace velmora::collection
