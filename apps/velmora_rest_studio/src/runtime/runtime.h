#pragma once
// The process's one asynchronous runtime: a thread pool of a few I/O workers (no more than the processors
// the process may use, runtime::usable_cpus()), and one thread that accepts connections.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

namespace velmora::runtime {

asio::thread_pool& pool();
unsigned worker_count();

// One thread apart from the pool for listening sockets: what the runtime keeps for good as connections
// come (per-socket state, strand mutexes) is allocated there, apart from what connections allocate and
// free on the pool, so freed connection memory can go back to the system whole.
asio::io_context& listener_context();

// Runs a task on the pool and blocks the calling (non-worker) thread until it ends.
template <typename T>
T block_on(asio::awaitable<T> task) {
  return asio::co_spawn(pool(), std::move(task), asio::use_future).get();
}

}  // namespace velmora::runtime
