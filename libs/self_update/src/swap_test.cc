#include "swap.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using namespace velmora::updater::testing;

constexpr std::string_view old_build = "old build";
constexpr std::string_view new_build = "new build";
const std::string staging_name = ".update_new_" + std::to_string(::getpid()) + ".tmp";
const std::string lock_name = ".tool.update-lock";

// What an update does with the download once it has arrived and before it asks it for its version (see
// run_update): stage it beside the executable, check it there, then move it into place.
std::expected<void, std::string> swap_in(const fs::path& exe, std::string_view bytes,
                                         std::string_view expected, std::FILE* out,
                                         const std::function<void()>& after_backup = {}) {
  const auto seen_at_start = detail::identity_of(exe);
  detail::StagingFile staging(exe.parent_path());
  staging.append(bytes);
  if (auto staged = detail::check_staged(exe, staging, expected); !staged) return staged;
  return detail::move_into_place(exe, seen_at_start, staging, out, after_backup);
}

TEST(UpdaterSwap, RechecksTheDigestExactlyAsReceived) {
  TempDir dir;
  fs::path exe = dir.path() / "tool";
  write_file(exe, old_build, fs::perms::owner_all);
  CapturedStream out;
  const std::string digest = sha256_of(new_build);
  for (std::string expected : {" " + digest, digest + "\n", digest.substr(1), sha256_of(old_build)}) {
    auto result = swap_in(exe, new_build, expected, out.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Binary swap aborted: SHA-256 digest mismatch. Expected: " + expected + ", Got: " + digest);
  }
  // The running executable (this test program) is not touched when the digest does not match.
  const fs::path& running = detail::running_executable();
  ASSERT_FALSE(running.empty());
  const auto before = detail::identity_of(running);
  auto result = swap_in(running, new_build, sha256_of(old_build), out.get());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Binary swap aborted: SHA-256 digest mismatch. Expected: " +
                                sha256_of(old_build) + ", Got: " + digest);
  EXPECT_EQ(detail::identity_of(running), before);
  EXPECT_FALSE(fs::exists(running.parent_path() / staging_name));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(dir.names(), std::set<std::string>{"tool"});
}

TEST(UpdaterSwap, ReplacesAndKeepsABackup) {
  TempDir dir;
  fs::path exe = dir.path() / "tool";
  write_file(exe, old_build, fs::perms::owner_read | fs::perms::owner_exec);  // 0500: even a read-only one
  write_file(dir.path() / "tool.old", "stale backup", fs::perms::owner_all);
  CapturedStream out;
  auto result = swap_in(exe, new_build, upper(sha256_of(new_build)), out.get());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(out.text(),
            "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " + exe.string() + "\n");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"tool", "tool.old", lock_name}));
  EXPECT_EQ(read_file(exe), new_build);
  EXPECT_EQ(read_file(dir.path() / "tool.old"), old_build);
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms::owner_read | fs::perms::owner_exec);
}

// A symbolic link planted as the lock file is not followed: the swap is refused and its target left alone.
TEST(UpdaterSwap, LockFileThatIsASymbolicLinkIsRefused) {
  TempDir dir;
  fs::path exe = dir.path() / "tool";
  write_file(exe, old_build, fs::perms::owner_all);
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / lock_name);
  CapturedStream out;
  auto result = swap_in(exe, new_build, sha256_of(new_build), out.get());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cannot create the update lock file " + (dir.path() / lock_name).string() +
                                ": Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(exe), old_build);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"tool", lock_name}));
}

TEST(UpdaterSwap, NamelessOrNonUnicodeExecutableBacksUpAsApp) {
  TempDir dir;
  fs::path exe = dir.path() / "tool\xff";
  write_file(exe, old_build, fs::perms::owner_all);
  CapturedStream out;
  ASSERT_TRUE(swap_in(exe, new_build, sha256_of(new_build), out.get()));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"tool\xff", "app.old", ".tool\xff.update-lock"}));
  EXPECT_EQ(read_file(dir.path() / "app.old"), old_build);
}

TEST(UpdaterSwap, FailuresLeaveTheExecutableInPlace) {
  TempDir dir;
  CapturedStream out;
  const std::string digest = sha256_of(new_build);

  auto no_parent = swap_in("tool", new_build, digest, out.get());
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), "Cannot determine parent directory of current executable");

  auto no_directory = swap_in(dir.path() / "absent" / "tool", new_build, digest, out.get());
  ASSERT_FALSE(no_directory);
  EXPECT_EQ(no_directory.error(), "Failed to write new binary to staging path");

  // No executable to move away: the staging file goes too.
  auto no_executable = swap_in(dir.path() / "tool", new_build, digest, out.get());
  ASSERT_FALSE(no_executable);
  EXPECT_EQ(no_executable.error(), "Failed to rename currently running executable to .old");
  EXPECT_EQ(dir.names(), std::set<std::string>{lock_name});
  EXPECT_EQ(out.text(), "");
}

// The move into place fails after the executable was moved away: the staging file is gone afterwards
// and the old build is at hand, back in place when its name is free, kept as tool.old when it is not.
TEST(UpdaterSwap, FailedReplace) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& exe)> between_renames;
    std::string error;
    std::set<std::string> names;
    std::string old_build_at;
  };
  const Case cases[] = {
      {"rolls back",  // the staging file vanishes, so moving it into place fails
       [](const fs::path& dir, const fs::path&) { fs::remove(dir / staging_name); },
       "Failed to swap new binary into place, rolled back: No such file or directory (os error 2)",
       {"tool", lock_name},
       "tool"},
      {"removes the staging file",  // a non-empty folder takes the name: neither file can go there
       [](const fs::path&, const fs::path& exe) {
         fs::create_directory(exe);
         write_file(exe / "blocker", "x", fs::perms::owner_all);
       },
       "Failed to swap new binary into place, rolled back: Is a directory (os error 21)",
       {"tool", "tool.old", lock_name},
       "tool.old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path exe = dir.path() / "tool";
    write_file(exe, old_build, fs::perms::owner_all);
    CapturedStream out;
    bool backup_seen = false;
    auto result = swap_in(exe, new_build, sha256_of(new_build), out.get(), [&] {
      backup_seen = fs::exists(dir.path() / "tool.old") && !fs::exists(exe);
      c.between_renames(dir.path(), exe);
    });
    ASSERT_FALSE(result);
    EXPECT_TRUE(backup_seen);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(dir.names(), c.names);
    EXPECT_EQ(read_file(dir.path() / c.old_build_at), old_build);
    EXPECT_EQ(out.text(), "");
  }
}

TEST(UpdaterStaging, HashesWhatArrivesAndLeavesNothingBehind) {
  TempDir dir;
  const std::string pieces[] = {"#!/bin/sh\n", "", "echo staged\n"};
  {
    detail::StagingFile staging(dir.path());
    for (const auto& piece : pieces) staging.append(piece);
    EXPECT_EQ(staging.size(), 22u);
    EXPECT_EQ(staging.digest_hex(), sha256_of("#!/bin/sh\necho staged\n"));
    EXPECT_EQ(staging.digest_hex(), sha256_of("#!/bin/sh\necho staged\n"));
    ASSERT_TRUE(staging.finish(0700));
    EXPECT_EQ(dir.names(), std::set<std::string>{staging_name});
    EXPECT_EQ(fs::status(staging.path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(staging.digest_on_disk(), staging.digest_hex());
    // A second update of the same process gets a file of its own.
    detail::StagingFile other(dir.path());
    EXPECT_NE(other.path(), staging.path());
  }
  EXPECT_TRUE(dir.names().empty());

  // A folder that is not there: the bytes are still counted and hashed, and finishing reports it.
  detail::StagingFile nowhere(dir.path() / "absent");
  nowhere.append("abc");
  EXPECT_EQ(nowhere.digest_hex(), sha256_of("abc"));
  EXPECT_FALSE(nowhere.finish(0700));
}

}  // namespace
}  // namespace velmora::updater
