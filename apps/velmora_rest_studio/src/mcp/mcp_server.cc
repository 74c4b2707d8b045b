#include "mcp/mcp.h"

#include <velmora/text/unicode_text.h>
#include "executor/executor.h"
#include "json/json_reader.h"
#include "mcp/answer_writer.h"
#include "mcp/call_runner.h"
#include "mcp/line_reader.h"
#include "mcp/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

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

// Writes from the reading thread and the call thread; the first failure ends the server.
class Output {
 public:
  explicit Output(int fd) : writer_(fd) {}

  bool send(const nlohmann::json& message) {
    auto written = writer_.write(message);
    if (written) return true;
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = written.error();
    return false;
  }

  std::optional<std::string> failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  MessageWriter writer_;
  std::mutex mutex_;
  std::optional<std::string> failure_;
};

// The answers to one batch, sent together once its last call has ended.
class BatchAnswers {
 public:
  BatchAnswers(std::size_t members, Output& output) : remaining_(members), output_(output) {}

  void add(std::optional<nlohmann::json> answer) {
    std::lock_guard lock(mutex_);
    if (answer) answers_.push_back(std::move(*answer));
    if (--remaining_ == 0 && !answers_.empty()) output_.send(answers_);
  }

 private:
  std::mutex mutex_;
  std::size_t remaining_;
  nlohmann::json answers_ = nlohmann::json::array();
  Output& output_;
};

// One message's outcome: answered at once, run later through `deliver`, or a cancel passed on.
void act_on(Dispatched dispatched, CallRunner& runner, const CallRunner::Deliver& deliver) {
  if (dispatched.cancel) runner.cancel(*dispatched.cancel);
  if (dispatched.call) {
    runner.submit(std::move(*dispatched.call), deliver);
  } else {
    deliver(std::move(dispatched.answer));
  }
}

}  // namespace

std::expected<void, std::string> run_mcp_server(int in_fd, int out_fd) {
  claim_if_closed(in_fd, O_RDONLY);
  claim_if_closed(out_fd, O_WRONLY);
  const executor::HttpClient client = executor::build_http_client();
  LineReader input(in_fd);
  Output output(out_fd);
  BrokenPipeAsError broken_pipe_as_error;
  Notify notify = [&output](const nlohmann::json& notification) { return output.send(notification); };
  CallRunner runner(
      [&client](const PendingCall& call, const Notify& call_notify, std::atomic<bool>* interrupt) {
        return call_answer(call, client, call_notify, interrupt);
      },
      notify);
  const CallRunner::Deliver send_one = [&output](std::optional<nlohmann::json> answer) {
    if (answer) output.send(*answer);
  };
  Session session;

  // Input is read on while a tool call runs; the end of input stops the call unanswered.
  auto ended = [&runner, &output](std::expected<void, std::string> how) -> std::expected<void, std::string> {
    runner.stop();
    if (auto failure = output.failure()) return std::unexpected("Stdout write error: " + *failure);
    return how;
  };
  for (;;) {
    if (output.failure()) return ended({});
    auto line = input.next();
    if (!line) return ended(std::unexpected("Stdin read error: " + line.error()));
    if (!*line) return ended({});
    if (std::holds_alternative<OverlongLine>(**line)) {
      output.send(overlong_line_answer());
      continue;
    }
    if (std::holds_alternative<InvalidUtf8Line>(**line)) {
      output.send(parse_error_answer("the line is not valid UTF-8"));
      continue;
    }
    const auto& content = std::get<std::string>(**line);
    if (text::is_blank(content)) continue;
    auto message = velmora::json::read_document(content);
    if (!message) {
      output.send(parse_error_answer(message.error()));
      continue;
    }
    if (message->is_array() && Era{session.version}.batches()) {
      if (message->empty()) {
        output.send(empty_batch_answer());
        continue;
      }
      auto answers = std::make_shared<BatchAnswers>(message->size(), output);
      CallRunner::Deliver into_batch = [answers](std::optional<nlohmann::json> answer) {
        answers->add(std::move(answer));
      };
      for (const auto& member : *message) act_on(dispatch(member, session), runner, into_batch);
      continue;
    }
    act_on(dispatch(*message, session), runner, send_one);
  }
}

}  // namespace velmora::mcp
