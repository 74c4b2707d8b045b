#pragma once
// SHA-256 and Ed25519 verification through OpenSSL.
#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::updater::detail {

// SHA-256 over bytes that arrive piece by piece.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::string_view bytes);
  // The digest of everything given so far, as 64 lower-case hex digits; ends the stream.
  std::string finish_hex();

 private:
  struct Deleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Deleter> context_;
};

// Exactly `size` bytes from 2 * size hex digits (either case); nothing for any other text.
std::optional<std::vector<unsigned char>> decode_hex(std::string_view text, std::size_t size);

// Whether `signature_hex` (64 bytes as hex) is a valid Ed25519 signature of `message` by the key
// `public_key_hex` (32 bytes as hex). Malformed hex or wrong lengths are simply "not valid".
bool verify_ed25519(std::string_view public_key_hex, std::string_view signature_hex,
                    std::string_view message);

}  // namespace velmora::updater::detail
