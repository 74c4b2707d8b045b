#pragma once
// The self-updater: downloads a newer executable described by an update descriptor, proves it with a
// SHA-256 digest and an Ed25519 signature over that digest, and swaps it in place of the executable,
// keeping the previous one beside it as a backup.
#include <velmora/http/client.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::updater {

// An update descriptor; as JSON its member names are these field names.
struct UpdateMetadata {
  std::string version_available;
  std::string download_url;
  std::string sha256;      // 64 hex digits, either case; also the exact message that signature_hex signs
  bool mandatory = false;  // for the caller; the updater does not look at it
  std::optional<std::string> signature_hex;  // 128 hex digits (64 bytes); an absent one is refused
};

// Largest accepted download, 150 MiB.
inline constexpr std::uint64_t max_download_bytes = 157'286'400;

// The version of this build, the project's version (velmora/version.h).
std::string_view running_version();

// The Ed25519 public key this build trusts, 64 lower-case hex digits (set with the CMake cache variable
// VELMORA_UPDATE_PUBLIC_KEY; the release key by default).
std::string_view built_in_public_key_hex();

// Shared by the caller and every update task of the process; create it with make_updater_context.
struct UpdaterContext {
  std::string current_version;
  http::Client download_client;  // 120 s total timeout, used for update downloads only

  // The verifying key as 64 hex digits; the built-in key unless a test supplies its own.
  std::string public_key_hex;
  // The executable to replace: the running one, resolved once when the context is made.
  std::filesystem::path executable_path;
  // How long the downloaded program may take to print its version before it is refused.
  std::chrono::milliseconds version_check_limit{5000};
  // Where progress lines and failure lines go.
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// A context with the running version, the built-in key and a download client on `executor`.
std::shared_ptr<UpdaterContext> make_updater_context(asio::any_io_executor executor);

// Whether `available` is strictly newer than `current` (numeric components, leading "v" ignored).
bool is_newer_version(std::string_view current, std::string_view available);

// Downloads are taken over https://, and over plain http:// only from the host localhost or 127.0.0.1.
bool is_accepted_download_url(std::string_view url);

// Runs one update to its end, printing its progress and its outcome. The download streams into a staging
// file beside the executable while it is hashed; after the digest and signature checks the staged program
// must report exactly "velmora-studio <version_available>" to `--version`, and the swap happens under a
// lock beside the executable, only if no other update replaced it meanwhile. True when the new executable
// was swapped in. Callers usually spawn it detached; the command-line update waits for it.
asio::awaitable<bool> run_update(std::shared_ptr<UpdaterContext> context, UpdateMetadata metadata);

// Fetches a small text (an update descriptor) with the download client: accepted URLs only, 2xx status,
// at most `limit` bytes.
asio::awaitable<std::expected<std::string, std::string>> fetch_text(std::shared_ptr<UpdaterContext> context,
                                                                    std::string url,
                                                                    std::uint64_t limit = 1 << 20);

}  // namespace velmora::updater
