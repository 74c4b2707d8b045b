/*
 * Runs whole updates against a server on the loopback interface and compares the exact lines
 * printed, the files left beside the executable and the requests the server saw. Small shell
 * scripts stand in for the program, so a staged file can really be started and asked for its
 * version. The fixture sets up a directory with an old build, a signing key made for the test and
 * captured output streams; a test then builds a descriptor, signs it and breaks one thing. How far
 * a run got shows in its traces: the "verified" line appears after digest and signature, and the
 * lock file once the swap has begun.
 */
#include "download.h"
#include "support/loopback_server.h"
#include "test_support.h"
#include "velmora/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

namespace velmora::updater {
namespace {

using velmora::testing::LoopbackServer;
using velmora::testing::Reply;
using velmora::testing::SeenRequest;
namespace fs = std::filesystem;
using namespace velmora::updater::testing;

// A stand-in program: it reports `version` to --version and prints `text` otherwise.
std::string program_reporting(std::string_view version, std::string_view text) {
  // Both texts are pasted between single quotes in the script, so neither may contain one.
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'velmora-studio " + std::string(version) +
         "'; else echo '" + std::string(text) + "'; fi\n";
}

// The reported version has to agree with the descriptor of the test, or the update is refused
// before the swap.
const std::string old_build = program_reporting("1.0.0", "old build");
const std::string new_build = program_reporting("1.0.1", "new build");
// The lock file stays behind after a swap was attempted, so tests that get that far expect it in
// the directory, while expect_untouched does not allow for it.
const std::string lock_name = ".velmora-studio.update-lock";
// An uncommon mode on purpose: an update that gave the new file a fixed mode such as 0755 would be
// noticed.
constexpr fs::perms exe_perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;  // 0750

// A chunked answer (no Content-Length) in 1 MiB chunks.
Reply chunked(std::string_view body) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Room for the framing, to avoid copying a large body again as the string grows. A 150 MiB body
  // has 150 chunks with 10 bytes of framing each, 1500 in all, and 1572 + 64 are set aside for
  // these and the head.
  out.reserve(body.size() + body.size() / 100000 + 64);
  constexpr std::size_t piece = 1 << 20;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    std::size_t n = std::min(piece, body.size() - at);
    char size_line[32];
    // Chunk sizes are hexadecimal without a prefix: a full piece of 1 MiB is announced as
    // "100000".
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    out += size_line;
    out.append(body.substr(at, n));
    out += "\r\n";
  }
  // The chunk of size zero ends the body; without it the client would take the answer as cut
  // short.
  out += "0\r\n\r\n";
  return Reply{out};
}

// Gives each test its own directory, key and context. Tests may change the context between runs,
// but not while one is in progress, since the coroutine reads it from a pool thread.
class UpdaterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from the context the program itself would use, then replaces the key, the streams and
    // the path, so that the test binary is never the file being swapped.
    context = make_updater_context(pool.get_executor());
    context->public_key_hex = key.public_hex();
    context->out = out.get();
    context->err = err.get();
    exe = dir.path() / "velmora-studio";
    context->executable_path = exe;
    write_file(exe, old_build, exe_perms);
  }
  // Waits for work still on the pool before the members it may refer to are destroyed.
  void TearDown() override { pool.join(); }

  bool run(UpdateMetadata metadata) {
    // Blocks until the update has finished, so the streams and files can be examined right after.
    // An exception from the coroutine is rethrown here and fails the test.
    return asio::co_spawn(pool, run_update(context, std::move(metadata)), asio::use_future).get();
  }
  // A descriptor for `bytes` with a correct digest and a signature by the test key.
  UpdateMetadata signed_for(std::string version, std::string url, std::string_view bytes) {
    // The signature covers the digest text exactly as stored in the descriptor. A test that
    // changes sha256 afterwards must sign again, or it will fail on the signature instead of on
    // what it means to show.
    UpdateMetadata m{std::move(version), std::move(url), sha256_of(bytes), false, std::nullopt};
    m.signature_hex = key.sign_hex(m.sha256);
    return m;
  }
  // Built without the cleaning that print_line applies, so it only fits descriptors free of
  // control characters.
  std::string downloading_line(const UpdateMetadata& m) {
    return "[OTA UPDATER] Securely downloading update binary v" + m.version_available + " from " +
           m.download_url + "\n";
  }
  // Nothing was written beside the executable and the executable is unchanged.
  void expect_untouched() {
    // Comparing the full set of names also rules out a leftover staging file, a backup and the
    // lock file.
    EXPECT_EQ(dir.names(), std::set<std::string>{"velmora-studio"});
    EXPECT_EQ(read_file(exe), old_build);
  }

  // Declared first and so destroyed last: the context's HTTP client was made with this pool's
  // executor. Two threads let two updates make progress side by side.
  asio::thread_pool pool{2};
  TestKey key;
  CapturedStream out, err;
  TempDir dir;
  fs::path exe;
  std::shared_ptr<UpdaterContext> context;
};

// Covers the refusals made from the descriptor alone, which must leave the network, the output
// stream and the directory untouched.
TEST_F(UpdaterRun, RefusesOldVersionsAndInsecureUrlsBeforeAnyRequest) {
  int requests = 0;
  LoopbackServer server([&](const SeenRequest&) {
    ++requests;
    return velmora::testing::reply(200, new_build);
  });
  struct Case {
    std::string version;
    std::string url;
    std::string message;
  };
  const std::string local_url = server.url("/bin");
  // "0.9.9" with an ftp URL shows that the version is judged before the URL. "V1.0.1" does not
  // count as newer although its numbers are higher. In the last case the escape and bell bytes
  // turn into one question mark each, and the two-byte character before "2J" into two.
  const Case cases[] = {
      {"1.0.0", local_url, "Available version '1.0.0' is not newer than current '1.0.0'"},
      {"V1.0.1", local_url, "Available version 'V1.0.1' is not newer than current '1.0.0'"},
      {"0.9.9", "ftp://nowhere", "Available version '0.9.9' is not newer than current '1.0.0'"},
      {"1.0.1", "http://localhost.attacker.example/bin",
       "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: "
       "http://localhost.attacker.example/bin"},
      {"1.0.1", "HTTPS://releases.example.com/bin",
       "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: "
       "HTTPS://releases.example.com/bin"},
      {"1.0.1", "http://example.com/bin",
       "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: http://example.com/bin"},
      // Descriptor text reaches the terminal shown, not obeyed.
      {"0.9\x1b[2J", local_url, "Available version '0.9?[2J' is not newer than current '1.0.0'"},
      {"1.0.1",
       "http://example.com/\x1b]0;owned\x07\xc2\x9b"
       "2J",
       "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: "
       "http://example.com/?]0;owned??2J"},
  };
  // The cases share one error stream, so the expected text grows line by line and also proves
  // their order.
  std::string expected_err;
  for (const auto& c : cases) {
    // Digest and signature are correct for the build the server offers, so nothing but the version
    // or the URL can be the reason for the refusal.
    EXPECT_FALSE(run(
        UpdateMetadata{c.version, c.url, sha256_of(new_build), true, key.sign_hex(sha256_of(new_build))}));
    expected_err += "[OTA UPDATER] Background download failed: " + c.message + "\n";
  }
  EXPECT_EQ(err.text(), expected_err);
  EXPECT_EQ(out.text(), "");
  // The URLs that point at this server are real and would be answered, so a count of zero means
  // the refusal came first.
  EXPECT_EQ(requests, 0);
  expect_untouched();
}

// Each case breaks the answer at a different point, and the message tells whether the head had
// arrived: without one it is a send failure, with one either the status, the size or a reading
// error.
TEST_F(UpdaterRun, DownloadFailuresEndTheTaskWithOneLine) {
  struct Case {
    const char* name;
    Reply answer;
    std::string message;
  };
  // One byte over the cap must be refused at the head, while exactly the cap must be let through
  // to the body.
  const std::string over_cap = std::to_string(max_download_bytes + 1);
  const std::string at_cap = std::to_string(max_download_bytes);
  // A 302 without a Location is no redirect and is reported by its status. One that points back to
  // itself runs out of hops, and the result then carries no head, hence the send failure. The
  // length declared at the cap is accepted, so that case fails only when the body ends after 3
  // bytes.
  const Case cases[] = {
      {"not found", velmora::testing::reply(404, "no such release"),
       "Update server returned HTTP error: 404 Not Found"},
      {"server error", velmora::testing::reply(503, ""),
       "Update server returned HTTP error: 503 Service Unavailable"},
      {"unknown status", velmora::testing::reply(599, "?"),
       "Update server returned HTTP error: 599 <unknown status code>"},
      {"redirect without target", velmora::testing::reply(302, ""),
       "Update server returned HTTP error: 302 Found"},
      {"endless redirects", velmora::testing::reply(302, "", {{"Location", "/bin"}}),
       "Failed to send update download request"},
      // The declared length alone refuses the payload: only a few bytes ever come, and the
      // connection stays open, so only refusing at the head ends the transfer.
      {"declared over the cap", Reply{"HTTP/1.1 200 OK\r\nContent-Length: " + over_cap + "\r\n\r\nabc"},
       "Update payload exceeds maximum allowed limit (150 MB)"},
      {"declared at the cap, cut short",
       Reply{"HTTP/1.1 200 OK\r\nContent-Length: " + at_cap + "\r\n\r\nabc", true},
       "Error reading response chunk"},
      {"malformed chunk", Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", true},
       "Error reading response chunk"},
      {"not HTTP at all", Reply{"SSH-2.0-OpenSSH\r\n", true}, "Failed to send update download request"},
  };
  // The server is new for each case and its URL is part of the expected line, so the descriptor
  // has to be made inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&](const SeenRequest&) { return c.answer; });
    CapturedStream case_out, case_err;
    context->out = case_out.get();
    context->err = case_err.get();
    auto m = signed_for("1.0.1", server.url("/bin"), new_build);
    EXPECT_FALSE(run(m));
    EXPECT_EQ(case_out.text(), downloading_line(m));
    EXPECT_EQ(case_err.text(), "[OTA UPDATER] Background download failed: " + c.message + "\n");
    // Stops the test here if nothing was asked for, because front() on an empty list is undefined.
    // Only the first request is examined, since the endless redirect causes several.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().front().method, "GET");
    EXPECT_EQ(server.requests().front().target, "/bin");
    expect_untouched();
  }
}

// The loopback-only rule for plain http holds at every hop: a redirect elsewhere is not followed.
TEST_F(UpdaterRun, RedirectsToPlainHttpElsewhereAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      // Another loopback address is not the loopback host: even unfixed, nothing leaves the machine.
      {"http://127.0.0.2:9/bin", "http://127.0.0.2:9/bin"},
      {"http://localhost@127.0.0.2:9/x/../bin", "http://localhost@127.0.0.2:9/bin"},
      {"ftp://127.0.0.1/bin", "ftp://127.0.0.1/bin"},
  };
  for (const auto& [location, refused] : cases) {
    SCOPED_TRACE(location);
    LoopbackServer server([&](const SeenRequest& request) {
      // The first redirect is relative, stays on this server and is followed; the refusal must
      // come at the second. This shows that the check is repeated at each hop and not just made on
      // the descriptor's URL.
      if (request.target == "/latest") return velmora::testing::reply(302, "", {{"Location", "/hop"}});
      return velmora::testing::reply(301, "moved", {{"Location", location}});
    });
    CapturedStream case_out, case_err;
    context->out = case_out.get();
    context->err = case_err.get();
    auto m = signed_for("1.0.1", server.url("/latest"), new_build);
    EXPECT_FALSE(run(m));
    // The message names the URL the descriptor gave, "/latest", and not "/hop", which sent the
    // refused redirect.
    EXPECT_EQ(case_err.text(),
              "[OTA UPDATER] Background download failed: Insecure download URL rejected. OTA updates must be "
              "downloaded over HTTPS: " +
                  refused + " (redirected from " + m.download_url + ")\n");
    // One request for "/latest" and one for "/hop"; the refused target lies elsewhere and would
    // not be counted here.
    EXPECT_EQ(server.requests().size(), 2u);
    expect_untouched();
  }
  // A descriptor fetched through such a redirect is refused the same way.
  LoopbackServer server([](const SeenRequest&) {
    return velmora::testing::reply(302, "", {{"Location", "http://127.0.0.2:9/d"}});
  });
  auto text = asio::co_spawn(pool, fetch_text(context, server.url("/d")), asio::use_future).get();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(),
            "insecure URL rejected (use https://, or http:// only for localhost or 127.0.0.1): "
            "http://127.0.0.2:9/d (redirected from " +
                server.url("/d") + ")");
}

TEST_F(UpdaterRun, RefusedConnectionIsASendFailure) {
  // Nothing listens on this port, so the connection is refused and no head arrives. The
  // downloading line is still expected because it is printed before the connection is tried.
  auto m = signed_for("1.0.1", "http://127.0.0.1:" + std::to_string(velmora::testing::unused_port()) + "/bin",
                      new_build);
  EXPECT_FALSE(run(m));
  EXPECT_EQ(out.text(), downloading_line(m));
  EXPECT_EQ(err.text(), "[OTA UPDATER] Background download failed: Failed to send update download request\n");
  expect_untouched();
}

// Calls the download directly, below run_update, to count the pieces handed on; the message alone
// would not show whether some bytes had been passed to the sink before the refusal.
TEST_F(UpdaterRun, DeclaredOversizeStoresNothing) {
  LoopbackServer server([](const SeenRequest&) {
    // Body bytes follow the head at once, so there is something to hand on if the transfer were
    // not stopped at the head.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n" + std::string(4096, 'x')};
  });
  std::size_t pieces = 0;
  auto got = asio::co_spawn(pool,
                            detail::download(context->download_client, server.url("/bin"), max_download_bytes,
                                             [&](std::string_view) { ++pieces; }),
                            asio::use_future)
                 .get();
  EXPECT_TRUE(got.head_arrived);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.declared_length, 999999999999u);
  EXPECT_EQ(pieces, 0u);
  EXPECT_EQ(got.received, 0u);
  // A refusal at the head sets neither flag. Callers have to recognise it by comparing
  // declared_length with their limit, as fetch_verified and fetch_text do.
  EXPECT_FALSE(got.over_limit);
  EXPECT_FALSE(got.failed);
}

// Both answers are chunked and declare no length, so the only thing that can enforce the limit is
// the running count of received bytes.
TEST_F(UpdaterRun, StreamedSizeCapIsInclusive) {
  // Generated once; the answer at the cap and the one a byte over differ only in their last byte.
  std::string body(max_download_bytes + 1, '\0');
  // The pattern repeats every 23 bytes, which does not divide the 1 MiB chunk size, so a chunk
  // that was dropped, doubled or moved would change the digest.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  // A view of the same buffer, which saves a second copy of the large body. The buffer must not
  // change while the server may still read it.
  std::string_view at_cap(body.data(), max_download_bytes);
  LoopbackServer server([&](const SeenRequest& request) {
    return chunked(request.target == "/exact" ? at_cap : std::string_view(body));
  });

  // Exactly at the cap: downloaded whole and its digest matches; only the missing signature stops it.
  auto exact = signed_for("1.0.1", server.url("/exact"), at_cap);
  // The signature is removed because these bytes are no program. Stopping at the missing
  // signature, which is tested after the digest, proves that the full body arrived intact.
  exact.signature_hex.reset();
  EXPECT_FALSE(run(exact));
  // One byte more: aborted while streaming.
  auto over = signed_for("1.0.2", server.url("/over"), body);
  // This descriptor is signed correctly and its digest fits the longer body, so the size is the
  // only thing left to refuse.
  EXPECT_FALSE(run(over));

  EXPECT_EQ(out.text(), downloading_line(exact) + downloading_line(over));
  EXPECT_EQ(
      err.text(),
      "[OTA UPDATER] Background download failed: [OTA SECURITY] CRITICAL: Update v1.0.1 rejected \u2014 "
      "Ed25519 signature absent. All OTA binaries MUST carry a server-signed Ed25519 signature. Unsigned "
      "binary discarded.\n"
      "[OTA UPDATER] Background download failed: Update binary download exceeded 150 MB safety threshold. "
      "Download aborted.\n");
  expect_untouched();
}

// The same good build is served each time and only the descriptor is wrong, so each message comes
// from the digest or signature checks that follow a complete download.
TEST_F(UpdaterRun, VerificationFailuresNeverReachTheDisk) {
  LoopbackServer server([](const SeenRequest&) { return velmora::testing::reply(200, new_build); });
  const std::string url = server.url("/bin");
  const std::string digest = sha256_of(new_build);
  // A second key pair, whose signatures are well formed but do not belong to the key in the
  // context.
  TestKey stranger;
  const std::string bad_signature =
      "[OTA SECURITY] Ed25519 signature verification FAILED \u2014 binary rejected and discarded. Possible "
      "supply-chain tampering detected.";
  struct Case {
    const char* name;
    std::string sha256;
    std::optional<std::string> signature;
    std::string message;
  };
  const std::string good = key.sign_hex(digest);
  // The first two digests are correctly signed, which shows that a signature does not make up for
  // a wrong digest, and that 63 matching characters out of 64 are not enough. A good signature is
  // 128 hex characters for 64 bytes: cutting it to 126 leaves 63 bytes, and to 127 half a byte.
  // Unlike the digest, the signature is not trimmed, so one trailing blank spoils it.
  const Case cases[] = {
      {"digest of other bytes", sha256_of(old_build), key.sign_hex(sha256_of(old_build)),
       "Cryptographic integrity mismatch! Expected SHA-256: " + sha256_of(old_build) +
           ", Computed: " + digest},
      {"digest cut short", digest.substr(0, 63), key.sign_hex(digest.substr(0, 63)),
       "Cryptographic integrity mismatch! Expected SHA-256: " + digest.substr(0, 63) +
           ", Computed: " + digest},
      {"no signature, correct digest", digest, std::nullopt,
       "[OTA SECURITY] CRITICAL: Update v1.0.1 rejected \u2014 Ed25519 signature absent. All OTA binaries "
       "MUST "
       "carry a server-signed Ed25519 signature. Unsigned binary discarded."},
      {"signed by another key", digest, stranger.sign_hex(digest), bad_signature},
      {"signed over the upper-case text", digest, key.sign_hex(upper(digest)), bad_signature},
      {"signature of other bytes", digest, key.sign_hex(sha256_of(old_build)), bad_signature},
      {"signature not hex", digest, std::string(128, 'z'), bad_signature},
      {"signature one byte short", digest, good.substr(0, 126), bad_signature},
      {"signature odd length", digest, good.substr(0, 127), bad_signature},
      {"signature with a blank", digest, good + " ", bad_signature},
      {"signature empty", digest, std::string(), bad_signature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedStream case_out, case_err;
    context->out = case_out.get();
    context->err = case_err.get();
    UpdateMetadata m{"1.0.1", url, c.sha256, false, c.signature};
    EXPECT_FALSE(run(m));
    // Only the downloading line may appear: the line that reports the digest as verified is
    // printed after the signature check too, so it is missing even where the digest was right.
    EXPECT_EQ(case_out.text(), downloading_line(m));
    EXPECT_EQ(case_err.text(), "[OTA UPDATER] Background download failed: " + c.message + "\n");
    expect_untouched();
  }
}

// The descriptor stays valid for the test key throughout, and only the key in the context changes,
// so each refusal is due to that key.
TEST_F(UpdaterRun, KeyOfTheContextIsTheOnlyOneTrusted) {
  LoopbackServer server([](const SeenRequest&) { return velmora::testing::reply(200, new_build); });
  auto m = signed_for("1.0.1", server.url("/bin"), new_build);
  // The built-in key is well formed but did not sign this update. The second text is not
  // hexadecimal, and the third has 62 digits, 31 bytes where an Ed25519 public key has 32.
  for (std::string key_hex :
       {std::string(built_in_public_key_hex()), std::string(64, 'x'), std::string(62, '0')}) {
    context->public_key_hex = key_hex;
    EXPECT_FALSE(run(m)) << key_hex;
  }
  expect_untouched();
}

TEST_F(UpdaterRun, DigestWithBlanksPassesTheFirstCheckButNotTheSwap) {
  LoopbackServer server([](const SeenRequest&) { return velmora::testing::reply(200, new_build); });
  // The blanks are part of the signed text, so the signature holds, and fetch_verified trims them
  // before it compares. The check of the staged file takes the digest as it stands, and there the
  // blanks make it differ.
  UpdateMetadata m{"1.0.1", server.url("/bin"), " " + sha256_of(new_build) + " ", false, std::nullopt};
  m.signature_hex = key.sign_hex(m.sha256);
  EXPECT_FALSE(run(m));
  EXPECT_EQ(out.text(), downloading_line(m) +
                            "[OTA UPDATER] SHA-256 integrity verified successfully for v1.0.1 (" +
                            std::to_string(new_build.size()) + " bytes)\n");
  // The two spaces after "Expected:" and the one before the comma are right: the message quotes
  // the digest with its blanks.
  EXPECT_EQ(
      err.text(),
      "[OTA UPDATER] Failed to apply binary swap: Binary swap aborted: SHA-256 digest mismatch. Expected:  " +
          sha256_of(new_build) + " , Got: " + sha256_of(new_build) + "\n");
  expect_untouched();
}

// The full successful path with the real binary instead of a script, from the redirect to starting
// the swapped file under its final name.
TEST_F(UpdaterRun, SwapsTheRealProgramInPlace) {
  const std::string program = read_file(VELMORA_RELEASED_BINARY);
  ASSERT_FALSE(program.empty());
  // The release is fetched through a redirect, with the digest in upper case (signed as sent, with the
  // signature hex in upper case too).
  LoopbackServer server([&](const SeenRequest& request) {
    if (request.target == "/latest") return velmora::testing::reply(302, "moved", {{"Location", "/bin"}});
    return velmora::testing::reply(200, program);
  });
  // The program reports its own version, the one this build was configured with, so this update comes
  // from an older one.
  const std::string version = VELMORA_PROJECT_VERSION;
  // Has to be older than the configured version, or the descriptor would be refused as not newer.
  context->current_version = "0.9.0";
  UpdateMetadata m{version, server.url("/latest"), upper(sha256_of(program)), true, std::nullopt};
  m.signature_hex = upper(key.sign_hex(m.sha256));
  EXPECT_TRUE(run(m));

  EXPECT_EQ(out.text(), downloading_line(m) + "[OTA UPDATER] SHA-256 integrity verified successfully for v" +
                            version + " (" + std::to_string(program.size()) + " bytes)\n" +
                            "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
                            exe.string() + "\n");
  EXPECT_EQ(err.text(), "");
  // A finished swap leaves three names: the new program, the previous one as the backup, and the
  // lock file. A fourth would be a staging file that was not moved.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"velmora-studio", "velmora-studio.old", lock_name}));
  EXPECT_EQ(read_file(exe), program);
  EXPECT_EQ(read_file(dir.path() / "velmora-studio.old"), old_build);
  // The new file has to take over the mode of the one it replaces, here 0750.
  EXPECT_EQ(fs::status(exe).permissions(), exe_perms);
  EXPECT_EQ(server.requests().size(), 2u);

  // Started from its final path, which shows that the file is complete and executable there and
  // not just equal in its bytes.
  auto started = velmora::testing::run_program({exe.string(), "--version"});
  EXPECT_EQ(started.exit_code, 0) << started.err;
  EXPECT_EQ(started.out, "velmora-studio " + version + "\n");
}

TEST_F(UpdaterRun, SecondUpdateKeepsOneBackup) {
  const std::string first = program_reporting("1.0.1", "first update");
  const std::string second = program_reporting("1.0.2", "new build");
  LoopbackServer server([&](const SeenRequest& request) {
    return velmora::testing::reply(200, request.target == "/1.0.1" ? first : second);
  });
  // The context keeps its current version throughout, so the second update is compared with 1.0.0
  // again and not with the 1.0.1 now on disk.
  EXPECT_TRUE(run(signed_for("1.0.1", server.url("/1.0.1"), first)));
  EXPECT_EQ(read_file(dir.path() / "velmora-studio.old"), old_build);
  EXPECT_TRUE(run(signed_for("1.0.2", server.url("/1.0.2"), second)));

  EXPECT_EQ(dir.names(), (std::set<std::string>{"velmora-studio", "velmora-studio.old", lock_name}));
  EXPECT_EQ(read_file(exe), second);
  EXPECT_EQ(read_file(dir.path() / "velmora-studio.old"), first);
  EXPECT_EQ(fs::status(exe).permissions(), exe_perms);
  EXPECT_EQ(err.text(), "");
  // Without --version the script prints its own text, which tells the second build from the first.
  auto started = velmora::testing::run_program({exe.string()});
  EXPECT_EQ(started.out, "new build\n");
}

TEST_F(UpdaterRun, SwapFailureIsReportedOnItsOwnLine) {
  LoopbackServer server([](const SeenRequest&) { return velmora::testing::reply(200, new_build); });
  // The staging file belongs beside the executable, and this directory does not exist. The
  // download still completes and its digest is right, because a staging file that cannot be
  // written comes to light only at the check before the swap.
  context->executable_path = dir.path() / "missing" / "velmora-studio";
  auto m = signed_for("1.0.1", server.url("/bin"), new_build);
  EXPECT_FALSE(run(m));
  EXPECT_EQ(out.text(), downloading_line(m) +
                            "[OTA UPDATER] SHA-256 integrity verified successfully for v1.0.1 (" +
                            std::to_string(new_build.size()) + " bytes)\n");
  EXPECT_EQ(err.text(),
            "[OTA UPDATER] Failed to apply binary swap: Failed to write new binary to staging path\n");
  // The old build sits one directory higher than the path in the context, and "missing" must not
  // have been created either.
  expect_untouched();
}

TEST_F(UpdaterRun, ProgramThatDoesNotReportTheAnnouncedVersionIsRefused) {
  // Each is signed and matches its digest: only asking the program itself shows what it is.
  struct Case {
    const char* name;
    std::string program;
    std::string reason;
  };
  // The whole answer must equal the expected line. An extra line or a control byte shows up as a
  // question mark in the message, and a failing exit status outweighs the right text. The
  // compressed bytes are given with their length, 16, because they contain zeros at which a plain
  // C string would end. The script that prints $HOME reports nothing after the name, as the
  // variable is not set for it.
  const Case cases[] = {
      {"an older signed build offered as a newer one", program_reporting("0.9.0", "old but signed"),
       "the downloaded program reports 'velmora-studio 0.9.0', not 'velmora-studio 2.0.0'"},
      {"another program's name", "#!/bin/sh\necho 'other-tool 2.0.0'\n",
       "the downloaded program reports 'other-tool 2.0.0', not 'velmora-studio 2.0.0'"},
      {"more than the version line", "#!/bin/sh\necho 'velmora-studio 2.0.0'\necho extra\n",
       "the downloaded program reports 'velmora-studio 2.0.0?extra', not 'velmora-studio 2.0.0'"},
      {"control bytes in the answer", "#!/bin/sh\nprintf 'velmora-studio \\033[2J2.0.0\\n'\n",
       "the downloaded program reports 'velmora-studio ?[2J2.0.0', not 'velmora-studio 2.0.0'"},
      {"the right line, then a failure", "#!/bin/sh\necho 'velmora-studio 2.0.0'\nexit 3\n",
       "the downloaded program failed to answer --version (exit status 3)"},
      {"a compressed file", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03packed", 16),
       "the downloaded program cannot run: Exec format error (os error 8)"},
      {"a program that never answers", "#!/bin/sh\nsleep 30\n",
       "the downloaded program did not answer --version within 200 ms"},
      // Run with an empty environment, it cannot learn anything from ours.
      {"a program that reads the environment", "#!/bin/sh\necho \"velmora-studio $HOME\"\n",
       "the downloaded program reports 'velmora-studio ', not 'velmora-studio 2.0.0'"},
  };
  // Short, so that the script sleeping for 30 seconds does not hold up the test. It applies to the
  // other scripts as well, which have to answer within the same 200 ms.
  context->version_check_limit = std::chrono::milliseconds(200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&](const SeenRequest&) { return velmora::testing::reply(200, c.program); });
    CapturedStream case_out, case_err;
    context->out = case_out.get();
    context->err = case_err.get();
    auto m = signed_for("2.0.0", server.url("/bin"), c.program);
    EXPECT_FALSE(run(m));
    EXPECT_EQ(case_out.text(), downloading_line(m) +
                                   "[OTA UPDATER] SHA-256 integrity verified successfully for v2.0.0 (" +
                                   std::to_string(c.program.size()) + " bytes)\n");
    EXPECT_EQ(case_err.text(), "[OTA UPDATER] Update v2.0.0 refused: " + c.reason + "\n");
    // The lock file is not allowed for here, so this also shows that the program is questioned
    // before the swap takes the lock.
    expect_untouched();
  }
}

TEST_F(UpdaterRun, ExecutableReplacedDuringTheDownloadIsLeftAloneAndNothingStays) {
  const std::string replacement = program_reporting("1.0.0", "installed by someone else");
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::optional<std::string> executable_after;
  };
  // The change is made while the server handles the request: after run_update noted the identity
  // of the executable and before any byte of the new build is sent.
  const Case cases[] = {
      {"replaced",
       [&] {
         // Writing elsewhere and renaming puts a different file under the same name, whereas
         // writing to the path itself would only change the contents of the old one.
         write_file(dir.path() / "other", replacement, exe_perms);
         fs::rename(dir.path() / "other", exe);
       },
       replacement},
      {"removed", [&] { fs::remove(exe); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has replaced the executable, so the old build is put back first. The lock
    // file it left remains, which is why both cases expect that name.
    write_file(exe, old_build, exe_perms);
    LoopbackServer server([&](const SeenRequest&) {
      c.meanwhile();
      return velmora::testing::reply(200, new_build);
    });
    CapturedStream case_err;
    context->err = case_err.get();
    EXPECT_FALSE(run(signed_for("1.0.1", server.url("/bin"), new_build)));
    // A removed executable gives the same message as a replaced one: in both cases the path no
    // longer holds the file seen at the start.
    EXPECT_EQ(case_err.text(), "[OTA UPDATER] Failed to apply binary swap: " + exe.string() +
                                   " was replaced while this update ran (by another update?); left as it "
                                   "is\n");
    // No backup and no staging file in either case, and a removed executable must not be brought
    // back by the update.
    if (c.executable_after) {
      EXPECT_EQ(dir.names(), (std::set<std::string>{"velmora-studio", lock_name}));
      EXPECT_EQ(read_file(exe), *c.executable_after);
    } else {
      EXPECT_EQ(dir.names(), std::set<std::string>{lock_name});
    }
  }
}

TEST_F(UpdaterRun, LockHeldByAnotherUpdateRefusesTheSwap) {
  LoopbackServer server([](const SeenRequest&) { return velmora::testing::reply(200, new_build); });
  // The test plays the other update. A flock belongs to the open file and not to the process, so
  // the updater's own open of the same file conflicts with this one even though both are in one
  // process. O_CLOEXEC keeps the descriptor from programs started meanwhile, which could otherwise
  // hold the lock after it is closed here.
  int lock_fd = ::open((dir.path() / lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  // Does not wait: if the lock were taken already, the test would fail here and not hang.
  ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(run(signed_for("1.0.1", server.url("/bin"), new_build)));
  EXPECT_EQ(err.text(), "[OTA UPDATER] Failed to apply binary swap: Another update of " + exe.string() +
                            " is in progress\n");
  // The refused update has removed its staging file and made no backup; the lock file belongs to
  // the other holder and stays.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"velmora-studio", lock_name}));
  EXPECT_EQ(read_file(exe), old_build);
  ::close(lock_fd);

  // Once the other one is done the same update goes through.
  EXPECT_TRUE(run(signed_for("1.0.1", server.url("/bin"), new_build)));
  EXPECT_EQ(read_file(dir.path() / "velmora-studio.old"), old_build);
}

TEST_F(UpdaterRun, TwoUpdatesAtOnceKeepTheOriginalAsTheBackup) {
  const std::string builds[] = {program_reporting("1.0.1", "first"), program_reporting("1.0.2", "second")};
  // Both downloads are answered only once both were asked for, so both updates overlap.
  std::atomic<int> arrived{0};
  // The handler for one request waits for the other to arrive, so this relies on the server
  // answering two connections at the same time, and the counter is atomic for that reason.
  LoopbackServer server([&](const SeenRequest& request) {
    ++arrived;
    // The wait is bounded at 1000 times 10 ms, about 10 seconds, so a request that never comes
    // fails the check on the count below and does not block forever.
    for (int i = 0; i < 1000 && arrived < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return velmora::testing::reply(200, builds[request.target == "/1.0.2" ? 1 : 0]);
  });
  // Both are started before either result is waited for; get() on the first straight away would
  // run them one after the other.
  auto first = asio::co_spawn(pool, run_update(context, signed_for("1.0.1", server.url("/1.0.1"), builds[0])),
                              asio::use_future);
  auto second = asio::co_spawn(
      pool, run_update(context, signed_for("1.0.2", server.url("/1.0.2"), builds[1])), asio::use_future);
  const bool swapped[] = {first.get(), second.get()};
  ASSERT_EQ(arrived, 2);
  // Exactly one may succeed, and which one is left open. The other finds either the lock held or
  // the executable already replaced, depending on timing.
  EXPECT_NE(swapped[0], swapped[1]) << err.text();
  EXPECT_EQ(read_file(exe), builds[swapped[0] ? 0 : 1]);
  // With a second swap the backup would hold the other new build and the original would be lost.
  EXPECT_EQ(read_file(dir.path() / "velmora-studio.old"), old_build);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"velmora-studio", "velmora-studio.old", lock_name}));
}

TEST_F(UpdaterRun, ContextNamesTheRunningExecutableResolvedOnce) {
  // A fresh context is needed because SetUp has pointed the shared one at the test directory.
  auto fresh = make_updater_context(pool.get_executor());
  // On Linux this link leads to the running program, here the test binary, so the path must not
  // depend on how the program was called or on the working directory.
  EXPECT_EQ(fresh->executable_path, fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(make_updater_context(pool.get_executor())->executable_path, fresh->executable_path);
}

}  // namespace
}  // namespace velmora::updater
