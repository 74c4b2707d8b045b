#include "executor/executor.h"
#include "runtime/runtime.h"

#include <velmora/http/status_phrase.h>

namespace velmora::executor {

HttpClient build_http_client() {
  // libcurl's connection cache is one pool for all hosts; 64 entries keep 64 idle connections to one host.
  return http::make_client(runtime::pool().get_executor(),
                           http::ClientSettings{.total_timeout = std::chrono::seconds(30),
                                                .idle_timeout = std::chrono::seconds(90),
                                                .max_idle_connections = 64});
}

std::string_view status_text(std::uint16_t status) {
  return http::status_phrase(status).value_or("Status");
}

double to_latency_ms(std::chrono::steady_clock::duration elapsed) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  return micros <= 0 ? 0.0 : static_cast<double>(micros) / 1000.0;
}

}  // namespace velmora::executor
