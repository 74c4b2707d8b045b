#pragma once
// SHA-256 and Ed25519 verification through OpenSSL.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::updater::detail {

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// Exactly `size` bytes from 2 * size hex digits (either case); nothing for any other text.
std::optional<std::vector<unsigned char>> decode_hex(std::string_view text, std::size_t size);

// Whether `signature_hex` (64 bytes as hex) is a valid Ed25519 signature of `message` by the key
// `public_key_hex` (32 bytes as hex). Malformed hex or wrong lengths are simply "not valid".
bool verify_ed25519(std::string_view public_key_hex, std::string_view signature_hex,
                    std::string_view message);

}  // namespace velmora::updater::detail
