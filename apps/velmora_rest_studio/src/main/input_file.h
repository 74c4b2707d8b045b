#pragma once
// Reading a whole file, or standard input, byte for byte, with the system's message on failure.
#include <expected>
#include <filesystem>
#include <string>

namespace velmora::cli {

// The file's bytes, or the system's message followed by " (os error N)".
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// As above; "-" reads standard input to its end.
std::expected<std::string, std::string> read_input_bytes(const std::string& path_or_dash);

}  // namespace velmora::cli
