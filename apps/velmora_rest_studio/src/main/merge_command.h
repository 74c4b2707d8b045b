#pragma once
// The merge mode: the JSON reports of the shards of one load run, read from files or standard input,
// checked to belong together and printed as the report of the whole run.
#include "main/cli.h"

namespace velmora::cli {

// 0 when merged; 1 when an input cannot be read or the reports do not make one run (one ERROR line).
int run_merge_command(const Merge& merge);

}  // namespace velmora::cli
