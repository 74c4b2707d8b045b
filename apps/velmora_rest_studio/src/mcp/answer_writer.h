#pragma once
// Standard output of the MCP server: whole message lines written straight to the file descriptor.
#include <signal.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora::mcp {

// Writes every byte, resuming after partial writes and interruptions. Nothing is buffered in the process,
// so the bytes are with the reader once this returns. Error: the system's description of the failure.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// The messages of the server, one compact JSON line each: the answers, and the notifications a tool call
// sends from the engine's threads meanwhile. A line is never split by another, and from any thread a
// closed reader is an error, not SIGPIPE.
class MessageWriter {
 public:
  explicit MessageWriter(int fd) : fd_(fd) {}
  std::expected<void, std::string> write(const nlohmann::json& message);

 private:
  int fd_;
  std::mutex mutex_;
};

// Sends a notification; false when the output is gone.
using Notify = std::function<bool(const nlohmann::json& notification)>;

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
