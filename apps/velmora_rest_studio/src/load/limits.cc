// What one load-test run can honour: at least one virtual user, one socket per virtual user within
// the process's file-descriptor limit, a method that is a token, and a URL it can send to. The number of
// requests is not bounded: a run's memory does not grow with it.
#include <velmora/http/method.h>
#include "executor/request_url.h"
#include "load/engine.h"
#include "load/load.h"
#include "load/tls.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>

namespace velmora::load {

namespace {

// Descriptors kept free for everything else the process has open (streams, the dashboard, libcurl).
constexpr std::uint64_t reserved_descriptors = 64;

std::uint64_t descriptors_needed(std::uint64_t users) {
  return users + reserved_descriptors;
}

}  // namespace

std::optional<std::string> refuse_load_test(std::uint64_t concurrency,
                                            std::optional<std::uint64_t> total_requests) {
  if (concurrency == 0) return "Concurrency must be at least 1 virtual user (got 0)";
  // Never more users than requests: a larger concurrency simply lets every request be in flight at once.
  std::uint64_t users = total_requests ? std::min(concurrency, *total_requests) : concurrency;
  if (users > max_virtual_users)
    return fmt::format("Concurrency {} exceeds the limit of {} virtual users per load test", concurrency,
                       max_virtual_users);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY &&
      descriptors_needed(users) > limit.rlim_max)
    return fmt::format(
        "Concurrency {} needs {} open files ({} connections and {} for the program itself), but this system "
        "allows only {} open files",
        concurrency, descriptors_needed(users), users, reserved_descriptors, limit.rlim_max);
  return std::nullopt;
}

std::expected<std::string, std::string> load_method(std::string_view given) {
  auto method = http::request_method(given);
  if (!method)
    return std::unexpected(fmt::format("Cannot load test with the method '{}': {}", given, method.error()));
  return method;
}

std::optional<std::string> refuse_load_options(const LoadOptions& options) {
  if (auto refusal = refuse_load_test(options.concurrency, options.total_requests)) return refusal;
  if (auto method = load_method(options.method); !method) return method.error();
  auto url = executor::parse_request_url(options.url);
  if (!url)
    return fmt::format("Cannot load test {}: an absolute http:// or https:// URL with a host is needed",
                       executor::with_password_masked(options.url));
  // Tried once here, so that a certificate the engine cannot show is not a run of refused handshakes.
  const http::ClientCertificate& certificate = options.transfer.client_certificate;
  if (url->scheme == "https" && !certificate.cert_file.empty()) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (auto problem = use_client_certificate(ctx.get(), certificate))
      return fmt::format("Cannot use the client certificate {}: {}", certificate.cert_file, *problem);
  }
  return std::nullopt;
}

bool make_room_for_connections(std::uint64_t users) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  std::uint64_t needed = descriptors_needed(users);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return true;
  // Raise the soft limit as far as the hard limit allows (an unlimited hard limit: as far as needed).
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= needed;
}

}  // namespace velmora::load
