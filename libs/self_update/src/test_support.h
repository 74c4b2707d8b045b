/*
 * Gives tests throwaway resources and reference values: digests and signatures computed with
 * OpenSSL, whole-file reads and writes, and folders and streams that go away with the object
 * owning them. Digests, public keys and signatures all pass through to_hex, so they share one
 * lower-case form. A failing digest, key generation or signature throws std::runtime_error. A
 * TempDir has to outlive the use of the files under it, because its destructor removes them.
 */
#pragma once
// Helpers for the updater's tests: a fresh Ed25519 key pair, digests, temporary folders, captured output.
#include <openssl/evp.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::updater::testing {

inline std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    // The high four bits come first: 0xA7 gives 10, so 'a', then 7, so '7'.
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0x0F];
  }
  return hex;
}

inline std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

inline std::string sha256_of(std::string_view bytes) {
  // A SHA-256 digest is 32 bytes, hence 64 hex digits.
  unsigned char digest[32];
  std::size_t length = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), digest, &length) != 1)
    throw std::runtime_error("SHA-256 failed");
  return to_hex(digest, length);
}

// A key pair made for one test run; its private half never leaves the process.
class TestKey {
 public:
  // A failed generation leaves the pointer null, which the body checks before anything uses the
  // key; the deleter is not run on null.
  TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("key generation failed");
    unsigned char raw[32];
    // Goes in as the room in the buffer and comes out as the number of bytes written.
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
    public_hex_ = to_hex(raw, length);
  }
  const std::string& public_hex() const { return public_hex_; }
  std::string sign_hex(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    // The digest argument stays null because Ed25519 does its own hashing, and the message is
    // signed in one call since OpenSSL offers no piecewise signing for it.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
      throw std::runtime_error("signing failed");
    return to_hex(signature, length);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::string public_hex_;
};

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    // The process id keeps test programs running side by side apart, the counter the folders
    // within one of them.
    path_ = std::filesystem::temp_directory_path() /
            ("velmora-updater-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // Process ids get reused, so an earlier run may have left a folder of this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) out.insert(entry.path().filename());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, not as an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes,
                       std::filesystem::perms perms) {
  {
    // The inner block closes the stream, and so flushes it, before the permissions change.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Set last, so that a new file can be given a mode without write permission, such as 0500.
  std::filesystem::permissions(path, perms);
}

// A temporary file standing in for standard output or error.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile(), &std::fclose) {}
  std::FILE* get() const { return file_.get(); }
  std::string text() const {
    // A stream must be flushed or repositioned between writing and reading.
    std::fflush(file_.get());
    std::rewind(file_.get());
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_.get())) > 0;) out.append(buffer, n);
    // Back to the end, so that later output is appended and the next call returns everything
    // again.
    std::fseek(file_.get(), 0, SEEK_END);
    return out;
  }

 private:
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file_;
};

}  // namespace velmora::updater::testing
