#include "executor/executor.h"

#include <velmora/http/curl_asio.h>
#include "runtime/runtime.h"

#include <velmora/http/status_phrase.h>

namespace velmora::executor {

HttpClient build_http_client() {
  // libcurl's connection cache is one pool for all hosts; 64 entries keep 64 idle connections to one host.
  return http::make_client(runtime::pool().get_executor(),
                           http::ClientSettings{.total_timeout = default_timeout,
                                                .idle_timeout = std::chrono::seconds(90),
                                                .max_idle_connections = 64});
}

std::string_view status_text(std::uint16_t status) {
  return http::status_phrase(status).value_or("Status");
}

}  // namespace velmora::executor
