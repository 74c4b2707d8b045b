// The names the command-line tests share to run the program against servers on loopback, so each test
// file names only what is its own.
#pragma once

#include "support/loopback_server.h"

#include <string>
#include <vector>

namespace velmora::cli {

using testing::LoopbackServer;
using testing::Reply;
using testing::reply;
using testing::run_program;
using testing::SeenRequest;

// The environment of a run whose terminal lines are compared as plain text.
inline const std::vector<std::string> plain_terminal = {"NO_COLOR=1", "CLICOLOR_FORCE=0"};

}  // namespace velmora::cli
