#pragma once
// `velmora-studio version [--verbose]`: the version line, and, as `curl -V` does, what was built in.
#include <string>

namespace velmora::cli {

// "velmora-studio 1.0.0": what --version prints, and the first line of every report below.
std::string version_line();

// The version line, then with `verbose` the commit, the build, the libraries' versions (read from
// the libraries themselves where they can tell), the HTTP versions and compressions libcurl offers, and the
// script engine.
std::string version_report(bool verbose);

// The version mode: the report on standard output; 0.
int run_version_command(bool verbose);

}  // namespace velmora::cli
