// The names the command-line tests share to run the program against servers on loopback, so each test
// file names only what is its own.
#pragma once

#include "support/loopback_server.h"

namespace velmora::cli {

using testing::LoopbackServer;
using testing::Reply;
using testing::reply;
using testing::run_program;
using testing::SeenRequest;

}  // namespace velmora::cli
