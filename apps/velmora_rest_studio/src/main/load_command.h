#pragma once
// The load mode: runs the load test (or one shard of it) with a live progress line, then its report on
// the terminal or as one JSON document.
#include "main/cli.h"

namespace velmora::cli {

// 2 when the body cannot be read; 1 when the shard cannot be cut, when the run fails with --json, or with
// --fail when it fails or any request failed; 0 otherwise. A run stopped by Ctrl+C, SIGTERM or SIGHUP
// ends the process after its report with 128 plus that signal (130, 143, 129).
int run_load_command(const Load& load);

}  // namespace velmora::cli
