/*
 * Resolves a file name from a request against the working directory, refuses one that lands
 * outside it unless that is allowed, and only then calls the reader.
 */
#include "collection/file_access.h"

#include <algorithm>

namespace velmora::collection {

std::expected<std::string, std::string> read_request_file(const FileAccess& access,
                                                          const std::string& typed) {
  if (typed.empty()) return std::unexpected(std::string("no file is named"));
  std::filesystem::path root = std::filesystem::absolute(access.working_dir).lexically_normal();
  std::filesystem::path path = std::filesystem::path(typed);
  if (path.is_relative()) path = root / path;
  // Folding ".." must come before the comparison: "../x" under "/data" becomes "/x".
  path = path.lexically_normal();
  // Compared part by part, so that "/data-2" is not taken as inside "/data".
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A root written "/data/" ends in an empty part, where "/data/a.txt" stops matching yet still
  // counts as inside.
  bool inside = root_end == root.end() || (std::next(root_end) == root.end() && root_end->empty());
  if (!inside && !access.allow_outside)
    return std::unexpected("file '" + typed + "' is outside the working directory '" + root.string() +
                           "' (--allow-outside-working-dir allows it)");
  auto bytes = access.read(path);
  if (!bytes) return std::unexpected("cannot read file '" + typed + "': " + bytes.error());
  return bytes;
}

}  // namespace velmora::collection
