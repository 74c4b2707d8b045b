#pragma once
// Reading the collection file of the import mode, with the failure texts the terminal shows.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::cli {

// The whole file as UTF-8 text, or the description of the failure: the system's message followed by
// " (os error N)", or "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_collection_file(const std::filesystem::path& path);

// The path as typed, with each byte sequence that is not UTF-8 replaced by U+FFFD.
std::string shown_path(std::string_view raw_argument);

}  // namespace velmora::cli
