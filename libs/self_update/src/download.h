#pragma once
// One GET with the download client, handing the body on piece by piece and refusing what is not wanted
// before any of it is handed on. Redirects are followed here, hop by hop, so that every URL on the way
// passes the same check as the first (https, or plain http to the loopback host only).
#include <velmora/http/client.h>

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::updater::detail {

struct Download {
  bool head_arrived = false;  // the final response head (after redirects) was received
  long status = 0;
  std::optional<std::uint64_t> declared_length;  // Content-Length of the final response
  bool over_limit = false;                       // the next chunk would have taken the body past the limit
  bool failed = false;  // the transfer ended with an error (other than the refusals above)
  std::optional<std::string> refused_redirect;  // a redirect to a URL downloads may not use; not followed
  std::uint64_t received = 0;  // body bytes handed on: none unless the status was 2xx and the length allowed
};

// Receives the body's pieces in order, each only once it is known to be wanted.
using BodySink = std::function<void(std::string_view piece)>;

// Where a redirect from `base` to `location` (absolute or relative) leads; the location as given when it
// cannot be resolved, so that the URL check refuses it.
std::string redirect_target(const std::string& base, const std::string& location);

// The transfer stops as soon as the final head shows a status outside 2xx or a declared length over
// `limit`, and before handing on a piece that would take the body past `limit`. Past as many redirects
// as libcurl would follow, the download fails without a head.
asio::awaitable<Download> download(http::Client client, std::string url, std::uint64_t limit, BodySink sink);

}  // namespace velmora::updater::detail
