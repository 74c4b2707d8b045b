/*
 * Hashes a byte stream with SHA-256 and checks Ed25519 signatures through OpenSSL. Failed OpenSSL
 * calls surface as an empty digest, no bytes or false. In Sha256Stream a null context_ marks a
 * stream that has failed or finished.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace velmora::updater::detail {

namespace {
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
}  // namespace

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) context_.reset();
}

// A failure drops the context, so later pieces are ignored and finish_hex returns an empty string
// instead of the digest of a part.
void Sha256Stream::update(std::string_view bytes) {
  if (context_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) context_.reset();
}

std::string Sha256Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {};
  // A second call finds no context and returns an empty string.
  context_.reset();
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: 0xA7 becomes "a7".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0x0F];
  }
  return hex;
}

std::optional<std::vector<unsigned char>> decode_hex(std::string_view text, std::size_t size) {
  // The length test also refuses an embedded NUL, which would end OpenSSL's C string early.
  if (text.size() != 2 * size) return std::nullopt;
  std::string terminated(text);
  if (terminated.find('\0') != std::string::npos) return std::nullopt;
  std::vector<unsigned char> out(size);
  std::size_t written = 0;
  // The '\0' separator means that none is accepted: for size 2, "ab:c" passes the length test and
  // fails here.
  if (OPENSSL_hexstr2buf_ex(out.data(), out.size(), &written, terminated.c_str(), '\0') != 1 ||
      written != size)
    return std::nullopt;
  return out;
}

bool verify_ed25519(std::string_view public_key_hex, std::string_view signature_hex,
                    std::string_view message) {
  auto key_bytes = decode_hex(public_key_hex, 32);
  auto signature = decode_hex(signature_hex, 64);
  if (!key_bytes || !signature) return false;
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes->data(), key_bytes->size()));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!key || !context) return false;
  // No digest is named because Ed25519 does its own hashing; the message is then passed whole in
  // one call, with no update step.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Errors can give a negative result, which would count as true, so only 1 is accepted.
  return EVP_DigestVerify(context.get(), signature->data(), signature->size(), bytes_of(message),
                          message.size()) == 1;
}

}  // namespace velmora::updater::detail
