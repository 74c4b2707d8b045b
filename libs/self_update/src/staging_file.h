#pragma once
// The new executable while it arrives: written beside the one it replaces (so a rename can swap them),
// hashed as it is written, and removed on every path that does not move it into place, SIGINT and SIGTERM
// included. Staging files left by processes that were killed outright are removed by the next one made
// in the same folder.
#include "crypto.h"

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::updater::detail {

class StagingFile {
 public:
  // Creates a fresh file in `directory` (none when it is empty), first removing the staging files there
  // of processes that no longer run. A file that cannot be made or written
  // is remembered and reported by finish(); the bytes are still counted and hashed, so the download's
  // own checks come first.
  explicit StagingFile(const std::filesystem::path& directory);
  ~StagingFile();
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  void append(std::string_view piece);
  std::uint64_t size() const { return size_; }
  // The digest of every appended byte as 64 lower-case hex digits; ends the appending.
  const std::string& digest_hex();

  // Gives the file permission bits `mode` (on the descriptor, so the umask cannot narrow them), flushes
  // it to disk and closes it. False when the file could not be made or any write failed.
  bool finish(mode_t mode);
  // The digest of the file as it now lies on disk, read back after finish().
  std::expected<std::string, std::string> digest_on_disk() const;

  const std::filesystem::path& path() const { return path_; }
  // The file was renamed into place: there is nothing left to remove.
  void release();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  int slot_ = -1;  // where the signal handler finds the path
  bool write_failed_ = false;
  std::uint64_t size_ = 0;
  Sha256Stream hash_;
  std::string digest_;
};

}  // namespace velmora::updater::detail
