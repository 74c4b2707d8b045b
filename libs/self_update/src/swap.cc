#include "swap.h"

#include <velmora/text/os_error_text.h>
#include <velmora/text/stream_write.h>
#include <velmora/text/unicode_text.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::updater::detail {

namespace {

namespace fs = std::filesystem;

// The executable's permission bits, so the new file is exactly as runnable as the old one.
mode_t permission_bits_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0755;
  return info.st_mode & 07777;
}

// An exclusive lock on ".<name>.update-lock" beside the executable, held while the object lives. The file
// stays: removing it would let a later update lock a new file while an earlier one still holds the old.
class SwapLock {
 public:
  explicit SwapLock(const fs::path& executable) {
    fs::path file = executable.parent_path() / ("." + executable.filename().native() + ".update-lock");
    // Not through a symbolic link: one planted there would have the lock file made or opened elsewhere.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      error_ = "Cannot create the update lock file " + file.string() + ": " + text::os_error_text(errno);
      return;
    }
    int locked = 0;
    while ((locked = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) return;
    error_ = errno == EWOULDBLOCK ? "Another update of " + executable.string() + " is in progress"
                                  : "Cannot lock " + file.string() + ": " + text::os_error_text(errno);
  }
  ~SwapLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  SwapLock(const SwapLock&) = delete;
  SwapLock& operator=(const SwapLock&) = delete;
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace

std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                      std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

const fs::path& running_executable() {
  static const fs::path resolved = [] {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
  }();
  return resolved;
}

std::expected<void, std::string> check_digest(std::string_view computed, std::string_view expected) {
  if (!text::equals_ignoring_ascii_case(computed, expected))
    return std::unexpected("Binary swap aborted: SHA-256 digest mismatch. Expected: " +
                           std::string(expected) + ", Got: " + std::string(computed));
  return {};
}

std::expected<void, std::string> check_staged(const fs::path& executable, StagingFile& staging,
                                              std::string_view expected) {
  if (auto checked = check_digest(staging.digest_hex(), expected); !checked) return checked;
  if (executable.empty()) return std::unexpected("Failed to resolve current running executable path");
  if (executable.parent_path().empty())
    return std::unexpected("Cannot determine parent directory of current executable");
  if (!staging.finish(permission_bits_of(executable)))
    return std::unexpected("Failed to write new binary to staging path");
  auto on_disk = staging.digest_on_disk();
  if (!on_disk) return std::unexpected(on_disk.error());
  return check_digest(*on_disk, expected);
}

std::expected<void, std::string> move_into_place(const fs::path& executable,
                                                 const std::optional<FileIdentity>& seen_at_start,
                                                 StagingFile& staging, std::FILE* out,
                                                 const std::function<void()>& after_backup) {
  SwapLock lock(executable);
  if (!lock.error().empty()) return std::unexpected(lock.error());
  // Another update (of this process or another) that finished first would otherwise become the backup.
  if (identity_of(executable) != seen_at_start)
    return std::unexpected(executable.string() +
                           " was replaced while this update ran (by another update?); left as it is");

  fs::path directory = executable.parent_path();
  std::string name = executable.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) name = "app";
  fs::path backup = directory / (name + ".old");

  std::error_code ignored;
  if (fs::exists(backup, ignored)) fs::remove(backup, ignored);

  // A running executable may be moved to another name but not overwritten.
  std::error_code moved;
  fs::rename(executable, backup, moved);
  if (moved) return std::unexpected("Failed to rename currently running executable to .old");

  if (after_backup) after_backup();

  std::error_code replaced;
  fs::rename(staging.path(), executable, replaced);
  if (replaced) {
    fs::rename(backup, executable, ignored);
    return std::unexpected("Failed to swap new binary into place, rolled back: " +
                           text::os_error_text(replaced.value()));
  }
  staging.release();
  std::string line =
      "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " + executable.string() + "\n";
  text::write_flushed(out, line);
  return {};
}

}  // namespace velmora::updater::detail
