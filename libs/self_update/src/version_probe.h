#pragma once
// Asks a downloaded executable for its version before it replaces the running one: the signature covers
// only the digest, so this is what ties the bytes to the version the descriptor announces (no downgrade
// dressed up as an upgrade, and nothing that cannot even start).
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::updater::detail {

// Runs `program --version` directly (no shell), with an empty environment, standard input and error on
// /dev/null, in a process group of its own that is killed after `limit`. Succeeds only when it exits with
// status 0 having printed exactly "velmora-studio <version>" and one line end.
std::expected<void, std::string> check_reported_version(const std::filesystem::path& program,
                                                        std::string_view version,
                                                        std::chrono::milliseconds limit);

}  // namespace velmora::updater::detail
