#include "mcp/mcp.h"

#include <velmora/text/unicode_text.h>
#include "executor/executor.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "mcp/answer_writer.h"
#include "mcp/line_reader.h"
#include "mcp/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::mcp {

namespace {

// A stream the process was started without is taken as /dev/null: an empty input, an output that swallows
// everything. Claiming the number now also keeps the client's sockets from landing on it and being read or
// written as if they were the stream.
void claim_if_closed(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int null_fd = open("/dev/null", flags | O_CLOEXEC);
  if (null_fd < 0 || null_fd == fd) return;
  dup2(null_fd, fd);
  close(null_fd);
}

}  // namespace

std::expected<void, std::string> run_mcp_server(int in_fd, int out_fd) {
  claim_if_closed(in_fd, O_RDONLY);
  claim_if_closed(out_fd, O_WRONLY);
  const executor::HttpClient client = executor::build_http_client();
  LineReader input(in_fd);
  MessageWriter output(out_fd);
  BrokenPipeAsError broken_pipe_as_error;
  Notify notify = [&output](const nlohmann::json& notification) {
    return output.write(notification).has_value();
  };

  // Strictly one message at a time: the next line is read only after the answer is out.
  for (;;) {
    auto line = input.next();
    if (!line) return std::unexpected("Stdin read error: " + line.error());
    if (!*line) return {};
    std::optional<nlohmann::json> answer;
    if (const auto* content = std::get_if<std::string>(&**line)) {
      if (text::is_blank(*content)) continue;
      auto message = velmora::json::read_document(*content);
      if (!message) continue;
      answer = handle_message(*message, client, notify);
    } else {
      answer = overlong_line_answer();
    }
    if (!answer) continue;
    // Written straight to the descriptor, so the line is flushed once written.
    if (auto written = output.write(*answer); !written)
      return std::unexpected("Stdout write error: " + written.error());
  }
}

}  // namespace velmora::mcp
