#pragma once
// The ui mode, also what runs without a command: binds, prints the banner, then serves the dashboard until
// it fails.
#include <cstdint>

namespace velmora::cli {

// Returns only when the server fails: 1, after the error on standard error.
int run_ui_command(std::uint16_t port);

}  // namespace velmora::cli
