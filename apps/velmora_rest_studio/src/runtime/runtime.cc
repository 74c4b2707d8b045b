#include "runtime/runtime.h"

#include <algorithm>
#include <thread>

namespace velmora::runtime {

unsigned worker_count() {
  return std::max(1u, std::thread::hardware_concurrency());
}

asio::thread_pool& pool() {
  // Never destroyed: the process exits while tasks may still run, and those are simply dropped.
  static auto* instance = new asio::thread_pool(worker_count());
  return *instance;
}

}  // namespace velmora::runtime
