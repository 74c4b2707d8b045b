#include <velmora/text/unicode_text.h>
#include "crypto.h"
#include "download.h"
#include "swap.h"
#include "velmora/updater.h"

#include <velmora/http/status_phrase.h>

#include <chrono>

namespace velmora::updater {

namespace {

void print_line(std::FILE* stream, const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string status_with_phrase(long status) {
  auto phrase = status >= 0 && status <= 0xFFFF ? http::status_phrase(static_cast<std::uint16_t>(status))
                                                : std::nullopt;
  return std::to_string(status) + " " + std::string(phrase.value_or("<unknown status code>"));
}

// Every check up to the swap; the verified bytes, or the failure message.
asio::awaitable<std::expected<std::string, std::string>> fetch_verified(const UpdaterContext& context,
                                                                        const UpdateMetadata& metadata) {
  using Failure = std::unexpected<std::string>;
  if (!is_newer_version(context.current_version, metadata.version_available))
    co_return Failure("Available version '" + metadata.version_available + "' is not newer than current '" +
                      context.current_version + "'");
  if (!is_accepted_download_url(metadata.download_url))
    co_return Failure("Insecure download URL rejected. OTA updates must be downloaded over HTTPS: " +
                      metadata.download_url);

  print_line(context.out, "[OTA UPDATER] Securely downloading update binary v" + metadata.version_available +
                              " from " + metadata.download_url);
  detail::Download got =
      co_await detail::download(context.download_client, metadata.download_url, max_download_bytes);
  if (!got.head_arrived) co_return Failure("Failed to send update download request");
  if (got.status < 200 || got.status > 299)
    co_return Failure("Update server returned HTTP error: " + status_with_phrase(got.status));
  if (got.declared_length && *got.declared_length > max_download_bytes)
    co_return Failure("Update payload exceeds maximum allowed limit (" +
                      std::to_string(max_download_bytes >> 20) + " MB)");
  if (got.over_limit)
    co_return Failure("Update binary download exceeded 150 MB safety threshold. Download aborted.");
  if (got.failed) co_return Failure("Error reading response chunk");

  std::string computed = detail::sha256_hex(got.body);
  if (!text::equals_ignoring_ascii_case(computed, text::trim(metadata.sha256)))
    co_return Failure("Cryptographic integrity mismatch! Expected SHA-256: " + metadata.sha256 +
                      ", Computed: " + computed);
  if (!metadata.signature_hex)
    co_return Failure(
        "[OTA SECURITY] CRITICAL: Update v" + metadata.version_available +
        " rejected \u2014 Ed25519 signature absent. All OTA binaries MUST carry a server-signed "
        "Ed25519 signature. Unsigned binary discarded.");
  // The signed message is the digest text as sent, neither trimmed nor re-cased.
  if (!detail::verify_ed25519(context.public_key_hex, *metadata.signature_hex, metadata.sha256))
    co_return Failure(
        "[OTA SECURITY] Ed25519 signature verification FAILED \u2014 binary rejected and discarded. Possible "
        "supply-chain tampering detected.");
  co_return std::move(got.body);
}

}  // namespace

std::shared_ptr<UpdaterContext> make_updater_context(asio::any_io_executor executor) {
  auto context = std::make_shared<UpdaterContext>();
  context->current_version = std::string(running_version());
  http::ClientSettings settings;
  settings.total_timeout = std::chrono::seconds(120);
  context->download_client = http::make_client(std::move(executor), settings);
  context->public_key_hex = std::string(built_in_public_key_hex());
  return context;
}

bool was_attempted(UpdaterContext& context, const std::string& version) {
  std::lock_guard lock(context.attempted_mutex);
  return context.attempted_versions.contains(version);
}

asio::awaitable<bool> run_update(std::shared_ptr<UpdaterContext> context, UpdateMetadata metadata) {
  {
    std::lock_guard lock(context->attempted_mutex);
    context->attempted_versions.insert(metadata.version_available);
  }
  auto verified = co_await fetch_verified(*context, metadata);
  if (!verified) {
    print_line(context->err, "[OTA UPDATER] Background download failed: " + verified.error());
    co_return false;
  }
  print_line(context->out, "[OTA UPDATER] SHA-256 integrity verified successfully for v" +
                               metadata.version_available + " (" + std::to_string(verified->size()) +
                               " bytes)");
  auto swapped =
      context->executable_path.empty()
          ? swap_in_new_binary(*verified, metadata.sha256, context->out)
          : swap_in_new_binary_at(context->executable_path, *verified, metadata.sha256, context->out);
  if (!swapped) {
    print_line(context->err, "[OTA UPDATER] Failed to apply binary swap: " + swapped.error());
    co_return false;
  }
  co_return true;
}

asio::awaitable<std::expected<std::string, std::string>> fetch_text(std::shared_ptr<UpdaterContext> context,
                                                                    std::string url, std::uint64_t limit) {
  using Failure = std::unexpected<std::string>;
  if (!is_accepted_download_url(url))
    co_return Failure("insecure URL rejected (use https://, or http:// only for localhost or 127.0.0.1): " +
                      url);
  detail::Download got = co_await detail::download(context->download_client, url, limit);
  if (!got.head_arrived) co_return Failure("request to " + url + " failed");
  if (got.status < 200 || got.status > 299)
    co_return Failure("server returned HTTP error: " + status_with_phrase(got.status));
  if ((got.declared_length && *got.declared_length > limit) || got.over_limit)
    co_return Failure("larger than " + std::to_string(limit) + " bytes");
  if (got.failed) co_return Failure("error reading the response from " + url);
  co_return std::move(got.body);
}

}  // namespace velmora::updater
