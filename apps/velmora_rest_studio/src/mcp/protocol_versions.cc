/*
 * Settles an initialize: a listed version is echoed, a null pointer gets the first, and a
 * non-string or unlisted value the newest handshake version.
 */
#include "mcp/protocol_versions.h"

#include <algorithm>

namespace velmora::mcp {

std::string negotiated_version(const nlohmann::json* asked) {
  if (asked == nullptr) return std::string(first_version);
  if (asked->is_string()) {
    const auto& text = asked->get_ref<const std::string&>();
    if (std::ranges::find(handshake_versions, text) != handshake_versions.end()) return text;
  }
  return std::string(handshake_versions.back());
}

}  // namespace velmora::mcp
