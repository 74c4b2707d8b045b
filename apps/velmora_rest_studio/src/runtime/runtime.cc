#include "runtime/runtime.h"
#include "runtime/usable_cpus.h"

#include <asio/executor_work_guard.hpp>
#include <asio/strand.hpp>

#include <algorithm>
#include <latch>
#include <thread>

namespace velmora::runtime {

namespace {

// The workers wait on sockets and timers; a few keep up with any traffic the process sees. Each one more
// keeps its own stack pages, allocator caches and share of the heap's fragmentation, so one per processor
// made a 15-core machine hold several MB more than a 2-core one.
constexpr unsigned most_workers = 2;

}  // namespace

unsigned worker_count() {
  return std::min(usable_cpus(), most_workers);
}

asio::thread_pool& pool() {
  // Never destroyed: the process exits while tasks may still run, and those are simply dropped.
  static auto* instance = new asio::thread_pool(worker_count());
  return *instance;
}

namespace {

// Strands of the pool share mutexes from a fixed table of 193 that Asio fills on first use and keeps; this
// many strands made at once reach every entry.
constexpr int strands_filling_the_mutex_table = 2'048;

}  // namespace

asio::io_context& listener_context() {
  // glibc serves each thread from an allocator arena of its own. Two kinds of small blocks made as
  // connections come are kept until exit: the event loop's state for each accepted socket (allocated by
  // the thread completing the accept, then reused, never freed) and the strands' shared mutexes. Made here
  // they lie side by side; made on the pool they lay between the connections' buffers and coroutine
  // frames, and the partly used pages they pinned kept about 4 KB per connection ever open at once.
  static auto* instance = [] {
    auto* context = new asio::io_context;  // never destroyed, like the pool
    std::latch filled(1);
    std::thread([context, &filled] {
      for (int i = 0; i < strands_filling_the_mutex_table; ++i) (void)asio::make_strand(pool());
      filled.count_down();
      auto work = asio::make_work_guard(*context);
      context->run();
    }).detach();
    filled.wait();
    return context;
  }();
  return *instance;
}

}  // namespace velmora::runtime
