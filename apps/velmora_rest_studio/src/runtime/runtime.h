#pragma once
// The process's one asynchronous runtime: a thread pool with one worker per logical processor.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

namespace velmora::runtime {

asio::thread_pool& pool();
unsigned worker_count();

// Runs a task on the pool and blocks the calling (non-worker) thread until it ends.
template <typename T>
T block_on(asio::awaitable<T> task) {
  return asio::co_spawn(pool(), std::move(task), asio::use_future).get();
}

}  // namespace velmora::runtime
