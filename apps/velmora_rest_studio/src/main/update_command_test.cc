/*
 * Tests the update command at three levels: the parser alone, run_update_command in this process
 * with its output captured, and the built program as a child process. Descriptors are written to a
 * temporary directory or served by a loopback server, which can also serve the binary on offer.
 * The expected texts take the running version to be 1.0.0, so the offered versions are chosen
 * around it. The signal test runs a copy of the program in its own folder, where staging files can
 * be watched.
 */
#include "main/update_command.h"

#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

// POSIX leaves this declaration to the program; it passes the test's own environment on to the
// spawned child.
extern "C" char** environ;

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;
using velmora::testing::LoopbackServer;
using velmora::testing::SeenRequest;

// Lowercase hex, high half of each byte first: 0xAF becomes "af", and the 32 bytes give 64 digits.
std::string sha256_of(std::string_view bytes) {
  unsigned char digest[32];
  std::size_t length = 0;
  EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), digest, &length);
  std::string hex;
  for (std::size_t i = 0; i < length; ++i)
    hex += "0123456789abcdef"[digest[i] >> 4], hex += "0123456789abcdef"[digest[i] & 15];
  return hex;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Both captures must be ended on the way out, since gtest allows only one capture of a stream at a
// time.
Outcome run_command(const std::string& descriptor) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = run_update_command(descriptor);
  std::string out = ::testing::internal::GetCapturedStdout();
  return {status, out, ::testing::internal::GetCapturedStderr()};
}

class UpdateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run side by side apart. Clearing the directory first drops
    // what an earlier process with the same pid may have left.
    dir = fs::temp_directory_path() / ("velmora-update-command-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  fs::path dir;
};

std::string descriptor_json(const std::string& version, const std::string& url, const std::string& sha256,
                            const std::string& signature_member = "") {
  return R"({"version_available":")" + version + R"(","download_url":")" + url + R"(","sha256":")" + sha256 +
         R"(","mandatory":false)" + signature_member + "}";
}

TEST_F(UpdateCommand, ParsesDescriptors) {
  // The digest and signature here are not real ones: the parser checks only JSON types and leaves
  // their contents alone. The "extra" member must not cause an error.
  auto full = parse_update_descriptor(
      R"({"version_available":"1.2.0","download_url":"https://x.example/bin","sha256":"AB","mandatory":true,)"
      R"("signature_hex":"cd","extra":[1,2]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->version_available, "1.2.0");
  EXPECT_EQ(full->download_url, "https://x.example/bin");
  EXPECT_EQ(full->sha256, "AB");
  EXPECT_TRUE(full->mandatory);
  EXPECT_EQ(full->signature_hex, "cd");
  // Without the member and with a null one, the result must be the same: no signature.
  for (std::string signature : {"", R"(,"signature_hex":null)"}) {
    auto unsigned_one = parse_update_descriptor(descriptor_json("1", "u", "s", signature));
    ASSERT_TRUE(unsigned_one) << unsigned_one.error();
    EXPECT_FALSE(unsigned_one->signature_hex);
    EXPECT_FALSE(unsigned_one->mandatory);
  }

  // Each text is paired with the start of its error, because after "Invalid JSON format: " comes
  // the parser's own wording. The empty text counts as invalid JSON, while "[]" is valid JSON of
  // the wrong kind.
  const std::pair<std::string, std::string> faults[] = {
      {"", "Invalid JSON format: "},
      {"{\"version_available\":", "Invalid JSON format: "},
      {"[]", "the descriptor must be a JSON object"},
      {R"({"download_url":"u","sha256":"s","mandatory":true})", "missing member \"version_available\""},
      {R"({"version_available":1,"download_url":"u","sha256":"s","mandatory":true})",
       "member \"version_available\" must be a string"},
      {R"({"version_available":"1","download_url":"u","sha256":"s"})", "missing member \"mandatory\""},
      {R"({"version_available":"1","download_url":"u","sha256":"s","mandatory":"yes"})",
       "member \"mandatory\" must be true or false"},
      {R"({"version_available":"1","download_url":"u","mandatory":false})", "missing member \"sha256\""},
      {descriptor_json("1", "u", "s", R"(,"signature_hex":7)"), "member \"signature_hex\" must be a string"},
  };
  for (const auto& [text, start] : faults) {
    auto result = parse_update_descriptor(text);
    ASSERT_FALSE(result) << text;
    EXPECT_TRUE(result.error().starts_with(start)) << text << " -> " << result.error();
  }
}

TEST_F(UpdateCommand, UnreadableOrInvalidDescriptorIsOneLineAndStatusOne) {
  const std::string missing = (dir / "missing.json").string();
  const std::string broken = write("broken.json", "{\"version_available\": \"1.0.1\",");
  const std::pair<std::string, std::string> cases[] = {
      {missing,
       "Update descriptor error: cannot read " + missing + ": No such file or directory (os error 2)\n"},
      {dir.string(),
       "Update descriptor error: cannot read " + dir.string() + ": Is a directory (os error 21)\n"},
      {write("list.json", "[1]"), "Update descriptor error: the descriptor must be a JSON object\n"},
  };
  // Standard output must stay empty, so that a failure shows only on standard error.
  for (const auto& [descriptor, line] : cases) {
    auto outcome = run_command(descriptor);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, line);
    EXPECT_EQ(outcome.out, "");
  }
  auto outcome = run_command(broken);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("Update descriptor error: Invalid JSON format: ")) << outcome.err;
  // Exactly one newline: the parser's message must not spread the diagnostic over several lines.
  EXPECT_EQ(std::ranges::count(outcome.err, '\n'), 1);
}

TEST_F(UpdateCommand, NothingNewerOnOfferIsOneLineAndStatusZero) {
  // The same version with a "v" prefix, the same with its last part left out (1.0 counts as
  // 1.0.0), and an older one. None is newer, so the command ends before it would fetch the
  // download_url.
  for (std::string version : {"v1.0.0", "1.0", "0.9.9"}) {
    auto outcome = run_command(write("old.json", descriptor_json(version, "https://x.example/bin", "00")));
    EXPECT_EQ(outcome.status, 0) << version;
    EXPECT_EQ(outcome.out,
              "Already up to date: velmora-studio 1.0.0 (the descriptor offers " + version + ")\n");
    EXPECT_EQ(outcome.err, "");
  }
}

// Text of the descriptor reaches the terminal with its control characters replaced.
TEST_F(UpdateCommand, DescriptorTextIsShownNotObeyed) {
  // The raw string keeps the escapes for the JSON parser, which turns them into ESC (U+001B) and
  // the one-character CSI (U+009B). Each comes out as "?", and the "[2J" and "1m" after them stay
  // as harmless text.
  auto offered = run_command(
      write("escape.json", descriptor_json(R"(0.9\u001b[2J\u009b1m)", "https://x.example/b", "00")));
  EXPECT_EQ(offered.status, 0);
  EXPECT_EQ(offered.out, "Already up to date: velmora-studio 1.0.0 (the descriptor offers 0.9?[2J?1m)\n");
  // Here a real ESC byte sits inside an unfinished string, so a parser message that quotes its
  // input could carry it to the terminal.
  auto broken = run_command(write("broken.json", "{\"version_available\": \"\x1b[2J"));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.find('\x1b'), std::string::npos) << broken.err;
}

TEST_F(UpdateCommand, RunsTheUpdateFromALoopbackUrl) {
  const std::string release = "#!/bin/sh\necho release\n";
  // Captured by reference and filled in later: the descriptor has to contain the server's URL,
  // which exists only once the server is running.
  std::string descriptor;
  LoopbackServer server([&](const SeenRequest& request) {
    if (request.target == "/descriptor.json") return velmora::testing::reply(200, descriptor);
    if (request.target == "/bin") return velmora::testing::reply(200, release);
    return velmora::testing::reply(404);
  });
  // The digest matches the served bytes, so the signature alone decides the failures below.
  const std::string digest = sha256_of(release);
  // Only the built-in release key is trusted: a signature by any other key fails, and so does none.
  const std::pair<std::string, std::string> cases[] = {
      {"",
       "[OTA SECURITY] CRITICAL: Update v1.0.1 rejected \u2014 Ed25519 signature absent. All OTA binaries "
       "MUST "
       "carry a server-signed Ed25519 signature. Unsigned binary discarded."},
      {R"(,"signature_hex":")" + std::string(128, '0') + "\"",
       "[OTA SECURITY] Ed25519 signature verification FAILED \u2014 binary rejected and discarded. Possible "
       "supply-chain tampering detected."},
  };
  // 128 hex zeros stand for 64 bytes, the length of an Ed25519 signature, so the second case fails
  // in verification and not for its size. The download line is expected in both cases, as the
  // refusal comes after it.
  for (const auto& [signature, message] : cases) {
    descriptor = descriptor_json("1.0.1", server.url("/bin"), digest, signature);
    auto outcome = run_command(server.url("/descriptor.json"));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              "[OTA UPDATER] Securely downloading update binary v1.0.1 from " + server.url("/bin") + "\n");
    EXPECT_EQ(outcome.err, "[OTA UPDATER] Background download failed: " + message + "\n");
  }
  std::string localhost_url = "http://localhost:" + std::to_string(server.port()) + "/descriptor.json";
  EXPECT_EQ(run_command(localhost_url).status, 1);

  // The handler answers 404 for other targets, and that status must surface as a descriptor error.
  auto missing = run_command(server.url("/gone.json"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Update descriptor error: server returned HTTP error: 404 Not Found\n");
}

TEST_F(UpdateCommand, RefusesInsecureDescriptorUrls) {
  // A host that merely begins with "localhost", an uppercase scheme, and plain http to a remote
  // host. All three must be refused as URLs; taken for file paths, they would give "cannot read"
  // instead.
  for (std::string url : {"http://localhost.attacker.example/descriptor.json", "HTTPS://x.example/d.json",
                          "http://example.com/d.json"}) {
    auto outcome = run_command(url);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Update descriptor error: insecure URL rejected (use https://, or http:// only for "
              "localhost or 127.0.0.1): " +
                  url + "\n");
  }
  // This URL passes the rule for local addresses, so the error comes from the request itself, as
  // nothing listens on that port.
  auto refused =
      run_command("http://127.0.0.1:" + std::to_string(velmora::testing::unused_port()) + "/descriptor.json");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Update descriptor error: request to ")) << refused.err;
}

// Runs the built program, which also covers how its command line reaches the subcommand and how
// the status becomes the exit code.
TEST_F(UpdateCommand, TheProgramsUpdateSubcommandExitsWithOneOnFailureOnly) {
  const std::string missing = (dir / "missing.json").string();
  auto unreadable = velmora::testing::run_program({VELMORA_BINARY, "update", missing});
  EXPECT_EQ(unreadable.exit_code, 1);
  EXPECT_EQ(unreadable.err,
            "Update descriptor error: cannot read " + missing + ": No such file or directory (os error 2)\n");

  auto not_newer = velmora::testing::run_program(
      {VELMORA_BINARY, "update", write("same.json", descriptor_json("1.0", "https://x.example/b", "00"))});
  EXPECT_EQ(not_newer.exit_code, 0);
  EXPECT_EQ(not_newer.out, "Already up to date: velmora-studio 1.0.0 (the descriptor offers 1.0)\n");
  EXPECT_EQ(not_newer.err, "");
}

// A copy of the program (in a folder of its own) updating itself from a descriptor, started without
// waiting for it; stopped by its pid when the object goes.
class UpdatingCopy {
 public:
  UpdatingCopy(const fs::path& copy, const std::string& descriptor) {
    // argv needs writable char pointers, hence these local strings; they have to live until
    // posix_spawn returns.
    std::string program = copy.string();
    std::string command = "update";
    std::string path = descriptor;
    char* argv[] = {program.data(), command.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 of the child go to /dev/null, so its output does not mix with the
    // test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns its error instead of setting errno. A pid_ of 0 then means there is no
    // child to wait for or kill.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~UpdatingCopy() {
    // The check matters: kill with pid 0 would signal the test's own process group. The waitpid
    // after it reaps the child, so no zombie stays behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The wait status once it has ended, within about 20 s.
  std::optional<int> wait() {
    // 2000 rounds of 10 ms make the 20 s. WNOHANG makes waitpid return 0 at once while the child
    // still runs.
    for (int i = 0; i < 2000 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the pid may be given to another process, so it is forgotten here and the
        // destructor will not signal it.
        pid_ = 0;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = 0;
};

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Whether the staging file of `pid` appears within about 10 s.
bool staging_appears(const fs::path& dir, pid_t pid) {
  // The name carries the updater's pid, so a file left by another process is not mistaken for this
  // one's.
  const fs::path staging = dir / (".update_new_" + std::to_string(pid) + ".tmp");
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(staging)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Stopped mid-download by SIGINT or SIGTERM, the updater removes its staging file; killed outright, it
// leaves one, which the next update beside it removes.
TEST_F(UpdateCommand, StoppedMidDownloadLeavesNoStagingFile) {
  // Part of the body, then nothing: the download stays in progress.
  LoopbackServer server([](const SeenRequest&) {
    // 100 of the 100000 announced bytes arrive, so the updater keeps waiting for the rest.
    return velmora::testing::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                   std::string(100, 'x')};
  });
  // The folder holds nothing but the program, while descriptors go to dir, so names_in can compare
  // the whole listing.
  const fs::path home = dir / "home";
  fs::create_directories(home);
  const fs::path copy = home / "velmora-studio";
  fs::copy_file(VELMORA_BINARY, copy);
  // 9.9.9 is newer than the running version, so the download starts. The body never completes, so
  // the zero digest and signature play no part.
  const std::string descriptor =
      write("stalled.json", descriptor_json("9.9.9", server.url("/bin"), std::string(64, '0'),
                                            R"(,"signature_hex":")" + std::string(128, '0') + "\""));
  for (int signal : {SIGINT, SIGTERM}) {
    UpdatingCopy update(copy, descriptor);
    ASSERT_GT(update.pid(), 0);
    // Waiting for the staging file makes sure the signal arrives during the download and not
    // before it.
    ASSERT_TRUE(staging_appears(home, update.pid())) << signal;
    ::kill(update.pid(), signal);
    auto status = update.wait();
    ASSERT_TRUE(status.has_value());
    // The status must show death by the signal itself, not an ordinary exit after the cleanup.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
    EXPECT_EQ(names_in(home), std::set<std::string>{"velmora-studio"}) << signal;
  }

  pid_t killed = 0;
  {
    UpdatingCopy update(copy, descriptor);
    // Saved now because wait() resets the object's pid, and the name of the leftover file is built
    // from it below.
    killed = update.pid();
    ASSERT_TRUE(staging_appears(home, killed));
    ::kill(killed, SIGKILL);
    ASSERT_TRUE(update.wait().has_value());
  }
  // SIGKILL cannot be caught, so no cleanup runs and the staging file stays.
  EXPECT_EQ(names_in(home),
            (std::set<std::string>{"velmora-studio", ".update_new_" + std::to_string(killed) + ".tmp"}));
  // A later update beside it (refused here for its digest) clears what the killed one left.
  LoopbackServer complete([](const SeenRequest&) { return velmora::testing::reply(200, "whole"); });
  UpdatingCopy later(
      copy, write("later.json", descriptor_json("9.9.9", complete.url("/bin"), std::string(64, '0'))));
  auto status = later.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  // Both the killed updater's file and the later one's own are gone, and the program is still in
  // place.
  EXPECT_EQ(names_in(home), std::set<std::string>{"velmora-studio"});
}

}  // namespace
}  // namespace velmora::cli
