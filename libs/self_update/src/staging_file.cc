#include "staging_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

namespace velmora::updater::detail {

namespace {

constexpr std::string_view staging_prefix = ".update_new_";
constexpr std::string_view staging_suffix = ".tmp";

// Opens a file of its own in `directory`: several updates of one process never share one.
int create_fresh(const std::filesystem::path& directory, std::filesystem::path& path) {
  const std::string stem = std::string(staging_prefix) + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = directory /
           (stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + std::string(staging_suffix));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The process a staging file name belongs to: ".update_new_<pid>.tmp" or ".update_new_<pid>-<n>.tmp".
std::optional<pid_t> owner_of(std::string_view name) {
  if (!name.starts_with(staging_prefix) || !name.ends_with(staging_suffix)) return std::nullopt;
  name = name.substr(staging_prefix.size(), name.size() - staging_prefix.size() - staging_suffix.size());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc{} || pid <= 0) return std::nullopt;
  std::string_view rest(end, static_cast<std::size_t>(name.data() + name.size() - end));
  if (!rest.empty()) {
    unsigned attempt = 0;
    auto [attempt_end, attempt_error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), attempt);
    if (!rest.starts_with('-') || attempt_error != std::errc{} || attempt_end != rest.data() + rest.size())
      return std::nullopt;
  }
  return pid;
}

// A process killed outright (SIGKILL, a power cut) leaves its staging file; its pid is in the name, and
// a file whose process is gone is removed. A live process, or one of another user (EPERM), keeps its own.
void remove_stale_files(const std::filesystem::path& directory) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    auto owner = owner_of(it->path().filename().native());
    if (!owner || *owner == ::getpid()) continue;
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular)
      std::filesystem::remove(it->path(), ignored);
  }
}

// The staging files being written, for the SIGINT and SIGTERM handler to remove before the default action
// ends the process. Slots are claimed under the mutex; the handler reads only `used` (lock-free) and
// the path it guards, and calls only unlink and raise.
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
constexpr std::size_t slot_count = 16;
std::array<Slot, slot_count> slots;
std::mutex slots_mutex;
std::size_t slots_in_use = 0;
constexpr std::array<int, 2> cleanup_signals{SIGINT, SIGTERM};
std::array<bool, 2> handler_installed{};

void remove_and_end(int signal) {
  for (Slot& slot : slots)
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  // SA_RESETHAND restored the default action on entry; raised again, it ends the process on return.
  ::raise(signal);
}

// Only a signal left at its default action (which ends the process) is taken: a program that handles or
// ignores it keeps doing so, and its staging files go the ordinary way.
void install_handlers() {
  for (std::size_t i = 0; i < cleanup_signals.size(); ++i) {
    struct sigaction current {};
    if (::sigaction(cleanup_signals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = &remove_and_end;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    handler_installed[i] = ::sigaction(cleanup_signals[i], &action, nullptr) == 0;
  }
}

void restore_handlers() {
  for (std::size_t i = 0; i < cleanup_signals.size(); ++i) {
    if (!handler_installed[i]) continue;
    handler_installed[i] = false;
    struct sigaction current {};
    if (::sigaction(cleanup_signals[i], nullptr, &current) != 0 || current.sa_handler != &remove_and_end)
      continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(cleanup_signals[i], &fallback, nullptr);
  }
}

// The slot now holding `path`, or none when all are taken or the path is too long (then only the
// ordinary paths and a later run remove the file).
int claim_slot(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return -1;
  std::lock_guard lock(slots_mutex);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
    slots[i].used.store(true, std::memory_order_release);
    if (slots_in_use++ == 0) install_handlers();
    return static_cast<int>(i);
  }
  return -1;
}

void free_slot(int slot) {
  if (slot < 0) return;
  std::lock_guard lock(slots_mutex);
  slots[static_cast<std::size_t>(slot)].used.store(false, std::memory_order_release);
  if (--slots_in_use == 0) restore_handlers();
}

}  // namespace

StagingFile::StagingFile(const std::filesystem::path& directory) {
  if (!directory.empty()) {
    remove_stale_files(directory);
    fd_ = create_fresh(directory, path_);
  }
  if (fd_ < 0) {
    path_.clear();
    write_failed_ = true;
    return;
  }
  slot_ = claim_slot(path_);
}

StagingFile::~StagingFile() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove(path_, ignored);
  free_slot(slot_);
}

void StagingFile::release() {
  path_.clear();
  free_slot(slot_);
  slot_ = -1;
}

void StagingFile::append(std::string_view piece) {
  size_ += piece.size();
  hash_.update(piece);
  while (!write_failed_ && !piece.empty()) {
    ssize_t n = ::write(fd_, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      write_failed_ = true;
    else
      piece.remove_prefix(static_cast<std::size_t>(n));
  }
}

const std::string& StagingFile::digest_hex() {
  if (digest_.empty()) digest_ = hash_.finish_hex();
  return digest_;
}

bool StagingFile::finish(mode_t mode) {
  if (fd_ < 0) return false;
  bool ok = !write_failed_ && ::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  return ok;
}

std::expected<std::string, std::string> StagingFile::digest_on_disk() const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot read the staging file back");
  Sha256Stream hash;
  std::array<char, 1 << 16> buffer;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  if (!ok) return std::unexpected("cannot read the staging file back");
  return hash.finish_hex();
}

}  // namespace velmora::updater::detail
