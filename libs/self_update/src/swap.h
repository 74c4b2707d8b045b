#pragma once
// The file work of an update, with a seam between moving the old executable away and moving the new
// one in, so that tests can make the last step fail.
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::updater::detail {

// Steps after the digest re-check: staging file beside `executable`, backup, rename, rollback.
std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view bytes, std::FILE* out,
                                                    const std::function<void()>& after_backup = {});

// The re-check: `expected` exactly as received (no trimming), ASCII case ignored.
std::expected<void, std::string> recheck_digest(std::string_view bytes, std::string_view expected);

}  // namespace velmora::updater::detail
