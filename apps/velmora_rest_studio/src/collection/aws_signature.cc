/*
 * Signs one request with AWS Signature Version 4 and returns the headers that carry the signature.
 * The URL is split into host, path and query; these join the method, the chosen headers and the
 * body's digest in one canonical text, whose hash is signed with a key bound to a day, region and
 * service. The time is an argument too, so equal input gives equal headers. The method, URL,
 * signed headers and body must go out as they were passed in, or the signature no longer matches.
 */
#include "collection/aws_signature.h"
#include <velmora/http/header_fields.h>
#include <velmora/text/unicode_text.h>
#include "collection/signing.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace velmora::collection {

namespace {

std::string canonical_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Decoding and encoding again gives each pair one spelling, whichever escapes the URL used.
  for (auto& [key, value] : decoded_pairs(query))
    pairs.emplace_back(rfc3986_encoded(key), rfc3986_encoded(value));
  // Sorts the encoded text by key, then by value: b=2&a=1 is signed as a=1&b=2.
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
  // User info is no part of the host; the last '@' ends it.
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
  // Each result keys the next HMAC, so the order date, region, service is fixed.
  std::string key = hmac_of(Digest::sha256, "AWS4" + std::string(secret_key), date);
  key = hmac_of(Digest::sha256, key, region);
  key = hmac_of(Digest::sha256, key, service);
  return hmac_of(Digest::sha256, key, "aws4_request");
}

std::vector<KeyValue> aws_v4_headers(const AwsKeys& keys, std::string_view method, std::string_view url,
                                     const std::vector<KeyValue>& headers, std::string_view body,
                                     std::chrono::system_clock::time_point at) {
  const std::string region = keys.region.empty() ? "us-east-1" : keys.region;
  const std::string service = keys.service.empty() ? "execute-api" : keys.service;
  auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  const std::string amz_date = fmt::format("{:%Y%m%dT%H%M%S}Z", seconds);
  // Cut from the timestamp, so that the scope and X-Amz-Date name the same day even around
  // midnight.
  const std::string date = amz_date.substr(0, 8);
  UrlParts parts = parts_of(url);

  std::vector<KeyValue> added{{"X-Amz-Date", amz_date}};
  if (!keys.session_token.empty()) added.push_back({"X-Amz-Security-Token", keys.session_token});
  std::map<std::string, std::string> signed_headers{{"host", parts.host}};
  // The added headers come second: their x-amz-date replaces one the caller passed.
  for (const std::vector<KeyValue>* list : {&headers, static_cast<const std::vector<KeyValue>*>(&added)}) {
    for (const KeyValue& header : *list) {
      std::string name = http::lower_case_name(header.key);
      if (name == "content-type" || name.starts_with("x-amz-"))
        signed_headers[name] = std::string(text::trim(header.value));
    }
  }
  std::string canonical_headers, names;
  // The map yields the names in the sorted order the canonical form needs, and one loop keeps both
  // texts in step.
  for (const auto& [name, value] : signed_headers) {
    canonical_headers += name + ":" + value + "\n";
    names += (names.empty() ? "" : ";") + name;
  }
  // The header block already ends in a newline; the one after it makes the required blank line.
  const std::string canonical_request = std::string(method) + "\n" + parts.path + "\n" +
                                        canonical_query(parts.query) + "\n" + canonical_headers + "\n" +
                                        names + "\n" + hex_of(digest_of(Digest::sha256, body));
  const std::string scope = date + "/" + region + "/" + service + "/aws4_request";
  const std::string to_sign = "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" +
                              hex_of(digest_of(Digest::sha256, canonical_request));
  const std::string signature =
      hex_of(hmac_of(Digest::sha256, aws_signing_key(keys.secret_key, date, region, service), to_sign));
  // Appended after signing, so it is not among the signed names.
  added.push_back({"Authorization", "AWS4-HMAC-SHA256 Credential=" + keys.access_key + "/" + scope +
                                        ", SignedHeaders=" + names + ", Signature=" + signature});
  return added;
}

}  // namespace velmora::collection
