#include "load/load_request.h"

namespace velmora::load {

LoadOptions load_options(LoadRequest request) {
  // A duration without a count bounds the run by time alone.
  std::optional<std::uint64_t> total = request.total_requests;
  if (!total && !request.duration) total = default_total_requests;
  return LoadOptions{.url = std::move(request.url),
                     .method = std::move(request.method),
                     .concurrency = request.concurrency,
                     .total_requests = total,
                     .headers = std::move(request.headers),
                     .body = std::move(request.body),
                     .transfer = std::move(request.transfer),
                     .streams = request.streams,
                     .duration = request.duration,
                     .rate = request.rate,
                     .threads = request.threads,
                     .no_retry = request.no_retry};
}

}  // namespace velmora::load
