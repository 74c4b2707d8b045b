#pragma once
// Standard output of the MCP server: whole answer lines written straight to the file descriptor.
#include <signal.h>

#include <expected>
#include <string>
#include <string_view>

namespace velmora::mcp {

// Writes every byte, resuming after partial writes and interruptions. Nothing is buffered in the process,
// so the bytes are with the reader once this returns. Error: the system's description of the failure.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// While alive, a closed reader makes writes on this thread fail with "Broken pipe" instead of killing the
// process with SIGPIPE.
class BrokenPipeAsError {
 public:
  BrokenPipeAsError();
  ~BrokenPipeAsError();
  BrokenPipeAsError(const BrokenPipeAsError&) = delete;
  BrokenPipeAsError& operator=(const BrokenPipeAsError&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace velmora::mcp
