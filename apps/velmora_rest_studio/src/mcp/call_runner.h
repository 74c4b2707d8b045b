#pragma once
// Tool calls run one at a time on a thread of their own, in the order they came, while standard input is
// still read: a cancel stops its call (or drops it before it starts), and a call stopped so is never
// answered, nor are its notifications sent any more.
#include "mcp/answer_writer.h"
#include "mcp/messages.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::mcp {

class CallRunner {
 public:
  // Runs one call to its answer; `interrupt` is set to stop it.
  using Run = std::function<nlohmann::json(const PendingCall& call, const Notify& notify,
                                           std::atomic<bool>* interrupt)>;
  // Takes a call's answer; nothing for a call that was stopped.
  using Deliver = std::function<void(std::optional<nlohmann::json> answer)>;

  CallRunner(Run run, Notify notify);
  ~CallRunner();
  CallRunner(const CallRunner&) = delete;
  CallRunner& operator=(const CallRunner&) = delete;

  void submit(PendingCall call, Deliver deliver);
  // The call of this id, running or waiting; an id of no call is ignored.
  void cancel(const nlohmann::json& id);
  // Every call: the running one stopped, the waiting ones dropped; returns once the thread has ended.
  void stop();

 private:
  struct Job {
    PendingCall call;
    Deliver deliver;
  };
  void work();

  Run run_;
  Notify notify_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  std::optional<nlohmann::json> running_id_;
  std::atomic<bool> interrupt_{false};  // of the running call
  std::atomic<bool> cancelled_{false};  // the running call is not to be answered
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmora::mcp
