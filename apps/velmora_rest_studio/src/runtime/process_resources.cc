#include "runtime/process_resources.h"

#include <malloc.h>
#include <sys/resource.h>

#include <limits>

namespace velmora::runtime {

std::uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max() : limit.rlim_cur;
}

void release_free_memory() {
  // glibc keeps freed memory in its arenas; after a burst of large bodies that can be hundreds of MB.
  malloc_trim(0);
}

void share_allocator_arenas() {
  // glibc gives each thread that allocates an arena of its own, up to eight per core; every arena keeps
  // some of its pages after its thread is gone (a few hundred KB at rest in the dashboard).
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace velmora::runtime
