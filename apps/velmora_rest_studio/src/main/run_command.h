#pragma once
// The run mode: reads the collection and its variable sources, runs it, writes the chosen reports.
#include "main/cli.h"

namespace velmora::cli {

// 0 when every request passed, 1 when any failed, 2 when the collection or a file it needs is unusable.
int run_collection_command(const Run& run);

}  // namespace velmora::cli
