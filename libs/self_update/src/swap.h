#pragma once
// The file work of an update: the checks of the staged file, then, under a lock beside the executable,
// the backup, the rename and the rollback, with a seam between moving the old executable away and moving
// the new one in, so that tests can make the last step fail.
#include "staging_file.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::updater::detail {

// What tells one file from its replacement under the same name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// The running executable, resolved on the first call and kept: once a swap has happened the system names
// the running file by its backup name. Empty when it cannot be resolved.
const std::filesystem::path& running_executable();

// `computed` (a digest of received bytes) against `expected` exactly as received, ASCII case ignored.
std::expected<void, std::string> check_digest(std::string_view computed, std::string_view expected);

// The staged download before it is run: the digest of what arrived against `expected` exactly as
// received (not trimmed), then the file completed beside `executable` (its permission bits, flushed to
// disk) and its digest read back from disk against `expected` again.
std::expected<void, std::string> check_staged(const std::filesystem::path& executable, StagingFile& staging,
                                              std::string_view expected);

// Under an exclusive lock on a file beside the executable: refuses when the executable is no longer the
// one seen when the update started (`seen_at_start`), then backup, rename, and rollback on failure.
std::expected<void, std::string> move_into_place(const std::filesystem::path& executable,
                                                 const std::optional<FileIdentity>& seen_at_start,
                                                 StagingFile& staging, std::FILE* out,
                                                 const std::function<void()>& after_backup = {});

}  // namespace velmora::updater::detail
