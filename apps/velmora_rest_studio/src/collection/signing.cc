/*
 * Turns bytes into the forms a request signature is made of, and reads a query back into pairs.
 * Digests and HMACs come out as raw bytes; a caller that needs text passes them on to the hex or
 * base64 function. Encoding is left to the shared URL encoder, while decoding is done here.
 */
#include "collection/signing.h"
#include "collection/wire_url.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace velmora::collection {

namespace {

const EVP_MD* algorithm(Digest digest) {
  switch (digest) {
    case Digest::sha1:
      return EVP_sha1();
    case Digest::sha256:
      return EVP_sha256();
    case Digest::sha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string digest_of(Digest digest, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, algorithm(digest), nullptr);
  // The raw digest may hold zero bytes, so the string takes its length from size, not from a
  // terminator.
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string hmac_of(Digest digest, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(algorithm(digest), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &size);
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned bytes keep the shift within 0-15: 0xAF gives 10 and 15, "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

std::string base64_of(std::string_view bytes) {
  // Four characters for every three bytes begun, plus one for the terminator EVP_EncodeBlock
  // writes: 5 bytes need 8 + 1. The resize to the returned count drops the terminator.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string rfc3986_encoded(std::string_view text) {
  return encode_url_part(text, UrlPart::unreserved_only);
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must be there, so "%4" and "%zz" pass through as written; "%2F" gives 2 * 16
    // + 15 = 47, "/". A "+" stays a plus.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> decoded_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // "a=1&&b" gives two pairs, not three.
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // Splitting comes before decoding, so "%26" and "%3D" end up as data. Only the first "="
    // splits: "a=b=c" has the value "b=c".
    pairs.emplace_back(percent_decoded(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : percent_decoded(pair.substr(eq + 1)));
  }
  return pairs;
}

}  // namespace velmora::collection
