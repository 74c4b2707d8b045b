#pragma once
// Reading and writing a whole file (or reading standard input) byte for byte, with the system's message
// on failure.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::cli {

// The file's bytes, or the system's message followed by " (os error N)".
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes; the failure is the system's message as above.
std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// As for read_file_bytes; "-" reads standard input to its end.
std::expected<std::string, std::string> read_input_bytes(const std::string& path_or_dash);

}  // namespace velmora::cli
