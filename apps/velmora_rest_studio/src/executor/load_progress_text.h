#pragma once
// A load run's live figures as one line of text, the same wherever they are shown (the terminal's
// progress line, the message of an MCP progress notification).
#include "executor/executor.h"

#include <string>

namespace velmora::executor {

// "1234/10000 requests", or "12.3s/30s" when a duration bounds the run, then rate, failures, elapsed.
std::string progress_text(const LoadProgress& progress);

}  // namespace velmora::executor
