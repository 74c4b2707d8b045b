/*
 * Reads a file as bytes and refuses it unless the whole content is valid UTF-8, passing read
 * errors on unchanged; a path meant for display is repaired instead of refused.
 */
#include "main/import_file.h"
#include "main/input_file.h"

#include <velmora/text/unicode_text.h>

namespace velmora::cli {

std::expected<std::string, std::string> read_collection_file(const std::filesystem::path& path) {
  auto content = read_file_bytes(path);
  if (!content) return content;
  if (!text::is_valid_utf8(*content))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return content;
}

std::string shown_path(std::string_view raw_argument) {
  return text::utf8_lossy(raw_argument);
}

}  // namespace velmora::cli
