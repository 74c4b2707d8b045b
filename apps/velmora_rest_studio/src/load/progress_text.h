#pragma once
// A load run's live figures as one line of text, the same wherever they are shown (the terminal's
// progress line, the message of an MCP progress notification).
#include "load/records.h"

#include <string>

namespace velmora::load {

// "1234/10000 requests", or "12.3s/30s" when a duration bounds the run, then rate, failures, elapsed.
std::string progress_text(const LoadProgress& progress);

}  // namespace velmora::load
