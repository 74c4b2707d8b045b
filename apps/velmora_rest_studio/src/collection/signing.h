#pragma once
// What the request signatures (awsv4, oauth1) share: digests and HMACs on OpenSSL, RFC 3986 encoding and
// the decoded pairs of a query.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::collection {

enum class Digest { sha1, sha256, sha512 };

std::string digest_of(Digest digest, std::string_view data);                      // raw bytes
std::string hmac_of(Digest digest, std::string_view key, std::string_view data);  // raw bytes
std::string hex_of(std::string_view bytes);                                       // lower case
std::string base64_of(std::string_view bytes);

// Everything but the unreserved characters (A-Z a-z 0-9 - . _ ~) percent-encoded, upper-case hex.
std::string rfc3986_encoded(std::string_view text);
std::string percent_decoded(std::string_view text);

// "a=1&b" as decoded pairs, in order; a key without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> decoded_pairs(std::string_view query);

}  // namespace velmora::collection
