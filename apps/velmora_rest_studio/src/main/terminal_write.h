#pragma once
// Whole-text writes to the standard streams, flushed at once so that pipes see lines as they come.
#include <string_view>

namespace velmora::cli {

void write_out(std::string_view text);
void write_err(std::string_view text);

}  // namespace velmora::cli
