#pragma once
// The files a command names: read and written whole (or standard input read), byte for byte or as UTF-8
// text, with the system's message on failure; and their paths as the terminal shows them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::cli {

// The file's bytes, or the system's message followed by " (os error N)".
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes; the failure is the system's message as above.
std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// A file written piece by piece as its bytes come: created or truncated when opened. Each step fails with
// the system's message as above; close reports the delayed write errors (a full disk over NFS, say).
std::expected<int, std::string> open_output_file(const std::filesystem::path& path);
std::expected<void, std::string> write_all(int fd, std::string_view bytes);
std::expected<void, std::string> close_output_file(int fd);

// A regular file open for reading from where it stands: its descriptor, that position and how many bytes
// follow it.
struct RegularInput {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The file (standard input for "-") when it is a regular file, which can be read as it is sent; nothing
// for anything else (a pipe, a terminal, a directory), to be read whole with read_input_bytes, which
// reports what cannot be read. The failure is the system's message as above.
std::expected<std::optional<RegularInput>, std::string> open_regular_input(const std::string& path_or_dash);
// Closes what open_regular_input opened (standard input stays open).
void close_regular_input(const RegularInput& input);

// Whether the file opens for reading (a file libcurl reads later, while it sends); the failure as above.
std::expected<void, std::string> check_readable(const std::filesystem::path& path);

// Whether the file opens for writing, created empty when absent and left as it is otherwise (a file
// libcurl writes later); the failure as above.
std::expected<void, std::string> check_writable(const std::filesystem::path& path);

// As for read_file_bytes; "-" reads standard input to its end.
std::expected<std::string, std::string> read_input_bytes(const std::string& path_or_dash);

// The whole file as UTF-8 text, or the description of the failure: the system's message as above, or
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// The path as typed, with each byte sequence that is not UTF-8 replaced by U+FFFD.
std::string shown_path(std::string_view raw_argument);

}  // namespace velmora::cli
