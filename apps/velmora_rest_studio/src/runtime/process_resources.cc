#include "runtime/process_resources.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>

#include <algorithm>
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

std::uint64_t resident_bytes() {
  // statm's second field: resident pages. Read with plain calls: this runs often, inside the script
  // engine's watchdog.
  int descriptor = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  char buffer[128];
  ssize_t length = read(descriptor, buffer, sizeof buffer);
  close(descriptor);
  if (length <= 0) return 0;
  const char* end = buffer + length;
  const char* field = std::find(static_cast<const char*>(buffer), end, ' ');
  std::uint64_t pages = 0;
  if (field == end || std::from_chars(field + 1, end, pages).ec != std::errc{}) return 0;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace velmora::runtime
