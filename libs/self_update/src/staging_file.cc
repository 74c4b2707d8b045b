#include "staging_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace velmora::updater::detail {

namespace {

// Opens a file of its own in `directory`: several updates of one process never share one.
int create_fresh(const std::filesystem::path& directory, std::filesystem::path& path) {
  const std::string stem = ".update_new_" + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = directory / (stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

StagingFile::StagingFile(const std::filesystem::path& directory) {
  if (!directory.empty()) fd_ = create_fresh(directory, path_);
  if (fd_ < 0) {
    path_.clear();
    write_failed_ = true;
  }
}

StagingFile::~StagingFile() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove(path_, ignored);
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
