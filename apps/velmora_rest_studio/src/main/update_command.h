#pragma once
// The `update` subcommand: read an update descriptor from a file or a URL and run the update to its end.
#include <velmora/updater.h>

#include <expected>
#include <string>
#include <string_view>

namespace velmora::cli {

// An update descriptor from its JSON text: the members version_available, download_url, sha256 (texts),
// mandatory (boolean) and, optionally, signature_hex (text or null). Other members are ignored.
std::expected<updater::UpdateMetadata, std::string> parse_update_descriptor(std::string_view json_text);

// DESCRIPTOR is a file path, or an https:// URL (http:// only for localhost or 127.0.0.1). Returns the
// exit status: 0 when the new executable was swapped in, 1 otherwise (after a line on standard error).
int run_update_command(std::string_view descriptor);

}  // namespace velmora::cli
