#include "load/progress_text.h"

#include <fmt/format.h>

namespace velmora::load {

std::string progress_text(const LoadProgress& p) {
  // A run with neither a count nor a duration, which only an interrupt ends, shows what it has done.
  std::string amount = p.duration_secs > 0.0 ? fmt::format("{:.1f}s/{:g}s", p.elapsed_secs, p.duration_secs)
                       : p.total             ? fmt::format("{}/{} requests", p.done, *p.total)
                                             : fmt::format("{} requests", p.done);
  std::string line = fmt::format("{} | {:.1f} req/sec | {} failed", amount, p.rate, p.failed);
  if (p.duration_secs > 0.0) return fmt::format("{} | {} requests", line, p.done);
  return fmt::format("{} | {:.1f}s elapsed", line, p.elapsed_secs);
}

}  // namespace velmora::load
