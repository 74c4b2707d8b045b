#pragma once
// One GET into memory with the download client, refusing what is not wanted before storing it.
#include <velmora/http/curl_asio.h>

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::updater::detail {

struct Download {
  bool head_arrived = false;  // the final response head (after redirects) was received
  long status = 0;
  std::optional<std::uint64_t> declared_length;  // Content-Length of the final response
  bool over_limit = false;                       // the next chunk would have taken the body past the limit
  bool failed = false;  // the transfer ended with an error (other than the refusals above)
  std::string body;     // empty unless the status was 2xx and the declared length within the limit
};

// The transfer stops as soon as the final head shows a status outside 2xx or a declared length over
// `limit`, and before appending a chunk that would take the body past `limit`.
asio::awaitable<Download> download(http::Client client, std::string url, std::uint64_t limit);

}  // namespace velmora::updater::detail
