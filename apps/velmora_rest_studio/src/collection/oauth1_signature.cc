/*
 * Builds an OAuth 1.0 signature and the header value that carries it. oauth1_sign gathers the
 * query, form and oauth_* pairs, encodes and sorts them, joins them with the method and the bare
 * URL into the base string, and signs that with a key made of both secrets. oauth1_header writes
 * out the parameters it returns, so it runs after signing and with the same keys.
 */
#include "collection/oauth1_signature.h"
#include "collection/signing.h"

#include <algorithm>

namespace velmora::collection {

namespace {

// scheme://host[:port]/path, the scheme and host in lower case and a port only when not the scheme's own.
std::string base_uri(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  std::string scheme(url.substr(0, scheme_end));
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string host(rest.substr(0, end));
  // Drops a "user:password@" prefix, which is not part of the signed URI.
  if (std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  std::string_view path = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  path = path.substr(0, path.find_first_of("?#"));
  auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return text;
  };
  scheme = lower(scheme);
  host = lower(host);
  if ((scheme == "http" && host.ends_with(":80")) || (scheme == "https" && host.ends_with(":443")))
    host.resize(host.rfind(':'));
  return scheme + "://" + host + (path.empty() ? std::string("/") : std::string(path));
}

std::string_view query_of(std::string_view url) {
  std::size_t question = url.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = url.substr(question + 1);
  return query.substr(0, query.find('#'));
}

}  // namespace

bool oauth1_supported(std::string_view method) {
  return method.empty() || method == "HMAC-SHA1" || method == "HMAC-SHA256" || method == "HMAC-SHA512" ||
         method == "PLAINTEXT";
}

OAuth1Signed oauth1_sign(const OAuth1Keys& keys, std::string_view method, std::string_view url,
                         const std::vector<std::pair<std::string, std::string>>& form) {
  const std::string signature_method = keys.signature_method.empty() ? "HMAC-SHA1" : keys.signature_method;
  OAuth1Signed out;
  out.parameters.emplace_back("oauth_consumer_key", keys.consumer_key);
  if (!keys.token.empty()) out.parameters.emplace_back("oauth_token", keys.token);
  out.parameters.emplace_back("oauth_signature_method", signature_method);
  out.parameters.emplace_back("oauth_timestamp", keys.timestamp);
  out.parameters.emplace_back("oauth_nonce", keys.nonce);
  if (!keys.version.empty()) out.parameters.emplace_back("oauth_version", keys.version);

  std::vector<std::pair<std::string, std::string>> signed_pairs;
  for (const auto& [key, value] : decoded_pairs(query_of(url)))
    signed_pairs.emplace_back(rfc3986_encoded(key), rfc3986_encoded(value));
  for (const auto& [key, value] : form)
    signed_pairs.emplace_back(rfc3986_encoded(key), rfc3986_encoded(value));
  // The signature is not yet among these parameters and the realm never is, so neither gets
  // signed.
  for (const auto& [key, value] : out.parameters)
    signed_pairs.emplace_back(rfc3986_encoded(key), rfc3986_encoded(value));
  // Pairs compare by key, then by value. Sorting has to follow the encoding, since encoded text
  // can order differently from the decoded text.
  std::ranges::sort(signed_pairs);
  std::string normalized;
  for (const auto& [key, value] : signed_pairs)
    normalized += (normalized.empty() ? "" : "&") + key + "=" + value;

  // Values are encoded a second time here: "x y" became "x%20y" above and now reads "x%2520y".
  out.base_string =
      std::string(method) + "&" + rfc3986_encoded(base_uri(url)) + "&" + rfc3986_encoded(normalized);
  // The "&" stays even when there is no token secret, so the key is then "secret&".
  const std::string key = rfc3986_encoded(keys.consumer_secret) + "&" + rfc3986_encoded(keys.token_secret);
  std::string signature;
  if (signature_method == "PLAINTEXT")
    signature = key;
  else if (signature_method == "HMAC-SHA256")
    signature = base64_of(hmac_of(Digest::sha256, key, out.base_string));
  else if (signature_method == "HMAC-SHA512")
    signature = base64_of(hmac_of(Digest::sha512, key, out.base_string));
  else
    signature = base64_of(hmac_of(Digest::sha1, key, out.base_string));
  out.parameters.emplace_back("oauth_signature", signature);
  return out;
}

std::string oauth1_header(const OAuth1Keys& keys, const OAuth1Signed& signed_request) {
  std::string header = "OAuth ";
  bool first = true;
  auto add = [&](std::string_view key, std::string_view value) {
    // Encoding happens only here, as the parameters hold plain values: a "/" in a base64 signature
    // goes out as "%2F".
    header += (first ? "" : ",") + std::string(key) + "=\"" + rfc3986_encoded(value) + "\"";
    first = false;
  };
  if (!keys.realm.empty()) add("realm", keys.realm);
  for (const auto& [key, value] : signed_request.parameters) add(key, value);
  return header;
}

}  // namespace velmora::collection
