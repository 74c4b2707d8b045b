#pragma once
// The files a command names: read and written whole (or standard input read), byte for byte or as UTF-8
// text, with the system's message on failure; and their paths as the terminal shows them.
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

// The whole file as UTF-8 text, or the description of the failure: the system's message as above, or
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// The path as typed, with each byte sequence that is not UTF-8 replaced by U+FFFD.
std::string shown_path(std::string_view raw_argument);

}  // namespace velmora::cli
