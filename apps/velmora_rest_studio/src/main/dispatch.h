#pragma once
// Runs the mode the command line selects.
#include <string>
#include <vector>

namespace velmora::cli {

// Parses, runs the chosen mode to its end and returns the exit status.
int run(const std::vector<std::string>& args);

// Flushes both streams and ends the process at once; tasks still running are dropped.
[[noreturn]] void exit_now(int status);

}  // namespace velmora::cli
