/*
 * Passes calls from submit through a queue to one worker thread, which runs each and hands its
 * answer to the call's own deliver function. mutex_ guards the queue, the running id and the
 * stopping flag; run_ and the deliver functions are called without it, so cancel can get in while
 * a call runs.
 */
#include "mcp/call_runner.h"

#include <algorithm>

namespace velmora::mcp {

CallRunner::CallRunner(Run run, Notify notify)
    : run_(std::move(run)), notify_(std::move(notify)), thread_([this] { work(); }) {}

CallRunner::~CallRunner() {
  stop();
}

void CallRunner::submit(PendingCall call, Deliver deliver) {
  std::lock_guard lock(mutex_);
  // After stop a call is dropped without its deliver being called, like those stop clears from the
  // queue.
  if (stopping_) return;
  waiting_.push_back(Job{std::move(call), std::move(deliver)});
  wake_.notify_one();
}

void CallRunner::cancel(const nlohmann::json& id) {
  std::optional<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    if (running_id_ && *running_id_ == id) {
      cancelled_.store(true);
      interrupt_.store(true);
      return;
    }
    auto it = std::ranges::find_if(waiting_, [&id](const Job& job) { return job.call.id == id; });
    if (it == waiting_.end()) return;
    dropped = std::move(*it);
    waiting_.erase(it);
  }
  // Called after the lock is released, so deliver may use the runner again.
  dropped->deliver(std::nullopt);
}

void CallRunner::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
    cancelled_.store(true);
    interrupt_.store(true);
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void CallRunner::work() {
  // Notifications of a stopped call go nowhere; to its engine they still count as sent.
  Notify guarded = [this](const nlohmann::json& notification) {
    if (cancelled_.load()) return true;
    return notify_(notification);
  };
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
      running_id_ = job.call.id;
      // Reset under the lock that sets the running id, so a cancel meant for the previous call
      // cannot stop this one.
      interrupt_.store(false);
      cancelled_.store(false);
    }
    nlohmann::json answer = run_(job.call, guarded, &interrupt_);
    bool answered;
    {
      std::lock_guard lock(mutex_);
      running_id_.reset();
      answered = !cancelled_.load();
    }
    job.deliver(answered ? std::optional(std::move(answer)) : std::nullopt);
  }
}

}  // namespace velmora::mcp
