#pragma once
// Where a run reads the files its requests send (form-data file parts, file bodies) and how: relative
// paths from the working directory, none outside it unless allowed.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora::collection {

struct FileAccess {
  std::filesystem::path working_dir;
  bool allow_outside = false;
  // Without a reader, file parts are not sent and are reported as skipped.
  std::function<std::expected<std::string, std::string>(const std::filesystem::path&)> read;
};

// The bytes of the file a request names; fails naming the file when it lies outside the working
// directory (and that is not allowed) or cannot be read.
std::expected<std::string, std::string> read_request_file(const FileAccess& access, const std::string& typed);

}  // namespace velmora::collection
