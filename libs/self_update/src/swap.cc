#include "swap.h"

#include <velmora/text/unicode_text.h>
#include "crypto.h"
#include "velmora/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmora::updater {

namespace detail {

namespace {

namespace fs = std::filesystem;

// The system's message with its number, as the program shows operating-system errors elsewhere.
std::string os_error_text(int number) {
  return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

// Creates or truncates `path` and writes all of `bytes` with permission bits `mode`.
bool write_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // The mode is set on the descriptor, so the umask cannot narrow it.
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// The executable's permission bits, so the new file is exactly as runnable as the old one.
mode_t permission_bits_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0755;
  return info.st_mode & 07777;
}

}  // namespace

std::expected<void, std::string> recheck_digest(std::string_view bytes, std::string_view expected) {
  std::string computed = sha256_hex(bytes);
  if (!text::equals_ignoring_ascii_case(computed, expected))
    return std::unexpected("Binary swap aborted: SHA-256 digest mismatch. Expected: " +
                           std::string(expected) + ", Got: " + computed);
  return {};
}

std::expected<void, std::string> replace_executable(const fs::path& executable, std::string_view bytes,
                                                    std::FILE* out,
                                                    const std::function<void()>& after_backup) {
  fs::path directory = executable.parent_path();
  if (directory.empty()) return std::unexpected("Cannot determine parent directory of current executable");

  fs::path staging = directory / (".update_new_" + std::to_string(::getpid()) + ".tmp");
  if (!write_file(staging, bytes, permission_bits_of(executable)))
    return std::unexpected("Failed to write new binary to staging path");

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
  fs::rename(staging, executable, replaced);
  if (replaced) {
    fs::rename(backup, executable, ignored);
    fs::remove(staging, ignored);
    return std::unexpected("Failed to swap new binary into place, rolled back: " +
                           os_error_text(replaced.value()));
  }
  std::string line =
      "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " + executable.string() + "\n";
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
  return {};
}

}  // namespace detail

std::expected<void, std::string> swap_in_new_binary(std::string_view bytes, std::string_view expected,
                                                    std::FILE* out) {
  if (auto checked = detail::recheck_digest(bytes, expected); !checked) return checked;
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty())
    return std::unexpected("Failed to resolve current running executable path");
  return detail::replace_executable(executable, bytes, out);
}

std::expected<void, std::string> swap_in_new_binary_at(const std::filesystem::path& executable,
                                                       std::string_view bytes, std::string_view expected,
                                                       std::FILE* out) {
  if (auto checked = detail::recheck_digest(bytes, expected); !checked) return checked;
  return detail::replace_executable(executable, bytes, out);
}

}  // namespace velmora::updater
