/*
 * Takes an update from its descriptor to a swapped executable, and fetches small texts under the
 * same URL rule. An update passes through fixed stages: refusal without any request, download into
 * a staging file, digest and signature, the staged file, the version it reports, and the move into
 * place. Each stage hands back a message on failure, which becomes one line on the context's error
 * stream and ends the run with false. The order matters because the version check starts the
 * downloaded program, which must not happen before its signature has been verified.
 */
#include <velmora/text/stream_write.h>
#include <velmora/text/unicode_text.h>
#include "crypto.h"
#include "download.h"
#include "staging_file.h"
#include "swap.h"
#include "velmora/updater.h"
#include "version_probe.h"

#include <velmora/http/curl_asio.h>
#include <velmora/http/status_phrase.h>

#include <chrono>
#include <optional>

namespace velmora::updater {

namespace {

// The lines carry text of the descriptor and the server (versions, URLs, digests): shown, never obeyed.
void print_line(std::FILE* stream, const std::string& line) {
  // The newline is added after the cleaning, so it is not among the characters terminal_safe looks
  // at.
  text::write_flushed(stream, text::terminal_safe(line) + "\n");
}

// The range is tested before the cast because a narrowed number could pass for another status:
// 65736 would wrap to 200. A code without a phrase, such as 599, becomes "599 <unknown status
// code>".
std::string status_with_phrase(long status) {
  auto phrase = status >= 0 && status <= 0xFFFF ? http::status_phrase(static_cast<std::uint16_t>(status))
                                                : std::nullopt;
  return std::to_string(status) + " " + std::string(phrase.value_or("<unknown status code>"));
}

// Why the descriptor is refused before anything is fetched, if it is.
std::optional<std::string> refusal_before_download(const UpdaterContext& context,
                                                   const UpdateMetadata& metadata) {
  // The version is judged first, so a descriptor that is both outdated and has a refused URL is
  // reported as outdated.
  if (!is_newer_version(context.current_version, metadata.version_available))
    return "Available version '" + metadata.version_available + "' is not newer than current '" +
           context.current_version + "'";
  if (!is_accepted_download_url(metadata.download_url))
    return "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: " +
           metadata.download_url;
  return std::nullopt;
}

// Every check of the download, which streams into `staging`; the failure message, if any.
asio::awaitable<std::expected<void, std::string>> fetch_verified(const UpdaterContext& context,
                                                                 const UpdateMetadata& metadata,
                                                                 detail::StagingFile& staging) {
  using Failure = std::unexpected<std::string>;

  print_line(context.out, "[OTA UPDATER] Securely downloading update binary v" + metadata.version_available +
                              " from " + metadata.download_url);
  // The lambda refers to the caller's staging file, which has to outlive this co_await; run_update
  // keeps it in its own frame until the end.
  detail::Download got =
      co_await detail::download(context.download_client, metadata.download_url, max_download_bytes,
                                [&staging](std::string_view piece) { staging.append(piece); });
  // The order of these tests chooses the message. A refused redirect also carries its head and a
  // 3xx status, so testing the status first would report "302 Found" and hide the URL.
  if (got.refused_redirect)
    co_return Failure("Insecure download URL rejected. OTA updates must be downloaded over HTTPS: " +
                      *got.refused_redirect + " (redirected from " + metadata.download_url + ")");
  // Covers a refused connection and too many redirects alike: both leave no head and a status of
  // 0, which the next test would otherwise print as an HTTP error.
  if (!got.head_arrived) co_return Failure("Failed to send update download request");
  if (got.status < 200 || got.status > 299)
    co_return Failure("Update server returned HTTP error: " + status_with_phrase(got.status));
  // A download stopped at its head for the declared length has neither over_limit nor failed set,
  // so without this test an empty body would go on to the digest comparison.
  if (got.declared_length && *got.declared_length > max_download_bytes)
    co_return Failure("Update payload exceeds maximum allowed limit (" +
                      std::to_string(max_download_bytes >> 20) + " MB)");
  if (got.over_limit)
    co_return Failure("Update binary download exceeded 150 MB safety threshold. Download aborted.");
  // Reached with a 2xx head and an allowed length, so this is a body that broke off or was
  // malformed on the way.
  if (got.failed) co_return Failure("Error reading response chunk");

  std::string computed = staging.digest_hex();
  // Blanks around the expected digest and the case of its letters do not count here, though both
  // do in the signed message below.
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
  co_return std::expected<void, std::string>{};
}

}  // namespace

// The context is shared because the coroutines hold their own pointer to it, which keeps it alive
// while they are suspended.
std::shared_ptr<UpdaterContext> make_updater_context(asio::any_io_executor executor) {
  auto context = std::make_shared<UpdaterContext>();
  context->current_version = std::string(running_version());
  http::ClientSettings settings;
  settings.total_timeout = std::chrono::seconds(120);
  context->download_client = http::make_client(std::move(executor), settings);
  context->public_key_hex = std::string(built_in_public_key_hex());
  context->executable_path = detail::running_executable();
  return context;
}

// Both arguments are taken by value: the coroutine may still run after the caller's variables are
// gone.
asio::awaitable<bool> run_update(std::shared_ptr<UpdaterContext> context, UpdateMetadata metadata) {
  if (auto refusal = refusal_before_download(*context, metadata)) {
    print_line(context->err, "[OTA UPDATER] Background download failed: " + *refusal);
    co_return false;
  }
  const std::filesystem::path executable = context->executable_path;
  // Taken before the download starts, so that move_into_place can tell whether the executable was
  // replaced during the long wait that follows.
  const auto seen_at_start = detail::identity_of(executable);
  // Removed on every path that does not move it into place.
  detail::StagingFile staging(executable.parent_path());
  auto verified = co_await fetch_verified(*context, metadata, staging);
  if (!verified) {
    print_line(context->err, "[OTA UPDATER] Background download failed: " + verified.error());
    co_return false;
  }
  print_line(context->out, "[OTA UPDATER] SHA-256 integrity verified successfully for v" +
                               metadata.version_available + " (" + std::to_string(staging.size()) +
                               " bytes)");
  auto staged = detail::check_staged(executable, staging, metadata.sha256);
  if (!staged) {
    print_line(context->err, "[OTA UPDATER] Failed to apply binary swap: " + staged.error());
    co_return false;
  }
  // This runs the staged program, which is why it comes after the signature check. A correctly
  // signed older build passes everything before this point and is caught here.
  auto reported = detail::check_reported_version(staging.path(), metadata.version_available,
                                                 context->version_check_limit);
  if (!reported) {
    print_line(context->err,
               "[OTA UPDATER] Update v" + metadata.version_available + " refused: " + reported.error());
    co_return false;
  }
  auto swapped = detail::move_into_place(executable, seen_at_start, staging, context->out);
  if (!swapped) {
    print_line(context->err, "[OTA UPDATER] Failed to apply binary swap: " + swapped.error());
    co_return false;
  }
  co_return true;
}

// Follows the order of tests in fetch_verified but checks no digest or signature: the text is
// returned as received, and judging it is left to the caller. The limit is inclusive and comes
// from the caller.
asio::awaitable<std::expected<std::string, std::string>> fetch_text(std::shared_ptr<UpdaterContext> context,
                                                                    std::string url, std::uint64_t limit) {
  using Failure = std::unexpected<std::string>;
  if (!is_accepted_download_url(url))
    co_return Failure("insecure URL rejected (use https://, or http:// only for localhost or 127.0.0.1): " +
                      url);
  std::string body;
  detail::Download got = co_await detail::download(context->download_client, url, limit,
                                                   [&body](std::string_view piece) { body.append(piece); });
  if (got.refused_redirect)
    co_return Failure("insecure URL rejected (use https://, or http:// only for localhost or 127.0.0.1): " +
                      *got.refused_redirect + " (redirected from " + url + ")");
  if (!got.head_arrived) co_return Failure("request to " + url + " failed");
  // Tested before the size, so an error page that is also too large is reported by its status.
  if (got.status < 200 || got.status > 299)
    co_return Failure("server returned HTTP error: " + status_with_phrase(got.status));
  if ((got.declared_length && *got.declared_length > limit) || got.over_limit)
    co_return Failure("larger than " + std::to_string(limit) + " bytes");
  if (got.failed) co_return Failure("error reading the response from " + url);
  co_return body;
}

}  // namespace velmora::updater
