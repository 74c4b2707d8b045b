// What only TLS targets have: the trust store, the protocol ALPN settles on, and HTTP/2 users sharing
// connections. Every server is a loopback server with certificates of a test authority.
#include "executor/executor.h"
#include "load/engine.h"
#include "runtime/runtime.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::load {
namespace {

using executor::build_http_client;
using executor::HttpClient;
using testing::LoopbackServer;
using testing::Reply;
using testing::reply;
using testing::SeenRequest;
using testing::Wire;

// Sets an environment variable for the length of a scope (empty value: unset).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

Reply slow_ok(const SeenRequest&) {
  Reply r = reply(200, "ok");
  r.delay = std::chrono::milliseconds(5);
  return r;
}

LoadTestReport load(const std::string& url, std::uint64_t concurrency, std::uint64_t total,
                    std::uint64_t streams = 1) {
  HttpClient client = build_http_client();
  auto result = runtime::block_on(load::run_load_test_via(
      client, {.url = url, .concurrency = concurrency, .total_requests = total, .streams = streams},
      load::Route::automatic, LoadWatch{}));
  EXPECT_TRUE(result.has_value());
  return result.value_or(LoadTestReport{});
}

TEST(LoadTls, TrustComesFromTheStoreSslCertFileNames) {
  struct Case {
    Wire wire;
    bool trust_test_authority;
    std::uint64_t successful;
  };
  for (Case c : {Case{Wire::tls_http1, true, 6}, Case{Wire::tls_http1, false, 0}, Case{Wire::tls_h2, true, 6},
                 Case{Wire::tls_h2, false, 0}, Case{Wire::tls_untrusted, true, 0}}) {
    ScopedEnvironment trust("SSL_CERT_FILE",
                            c.trust_test_authority ? testing::test_ca_file() : "/nonexistent");
    LoopbackServer server(slow_ok, c.wire);
    LoadTestReport r = load(server.url(), 2, 6);
    EXPECT_EQ(r.successful, c.successful) << server.url() << " trusted: " << c.trust_test_authority;
    EXPECT_EQ(r.failed, 6 - c.successful);
    // A certificate that does not verify: no request reaches the server, and the report says why.
    if (c.successful == 0) {
      EXPECT_TRUE(server.requests().empty());
      EXPECT_EQ(r.error_counts,
                (std::map<std::string, std::uint64_t>{{"tls: certificate verify failed", 6}}));
    }
  }
}

TEST(LoadTls, TheProtocolIsTheOneAlpnSettledOn) {
  ScopedEnvironment trust("SSL_CERT_FILE", testing::test_ca_file());
  struct Case {
    Wire wire;
    std::string protocol;
  };
  for (const Case& c :
       {Case{Wire::plain, "HTTP/1.1"}, Case{Wire::tls_http1, "HTTP/1.1"}, Case{Wire::tls_h2, "HTTP/2"}}) {
    LoopbackServer server(slow_ok, c.wire);
    LoadTestReport r = load(server.url(), 3, 9);
    EXPECT_EQ(r.successful, 9u) << c.protocol;
    EXPECT_EQ(r.protocol, c.protocol);
  }
}

TEST(LoadTls, Http2UsersShareConnectionsAsStreamsSays) {
  ScopedEnvironment trust("SSL_CERT_FILE", testing::test_ca_file());
  struct Case {
    Wire wire;
    std::uint64_t concurrency, streams, connections;
  };
  // With HTTP/1.1, streams changes nothing: one connection per user.
  for (Case c : {Case{Wire::tls_h2, 10, 1, 10}, Case{Wire::tls_h2, 10, 5, 2}, Case{Wire::tls_h2, 10, 3, 4},
                 Case{Wire::tls_h2, 4, 10, 1}, Case{Wire::tls_http1, 4, 4, 4}}) {
    LoopbackServer server(slow_ok, c.wire);
    LoadTestReport r = load(server.url(), c.concurrency, c.concurrency * 6, c.streams);
    EXPECT_EQ(r.successful, c.concurrency * 6);
    EXPECT_EQ(server.connections(), c.connections) << c.concurrency << " users, streams " << c.streams;
    EXPECT_LE(server.peak_in_flight(), c.concurrency);
  }
}

}  // namespace
}  // namespace velmora::load
