#include "executor/executor.h"
#include "runtime/runtime.h"
#include "support/tls_server.h"

#include <gtest/gtest.h>

namespace velmora::executor {
namespace {

// A TLS server whose certificate no system authority signed: the request must fail while sending, and
// libcurl's reason names the certificate.
TEST(ExecuteRequestTls, UntrustedCertificateFailsWhileSending) {
  testing::TlsServer server;
  ASSERT_TRUE(server.listening());
  HttpClient client = build_http_client();
  auto result = runtime::block_on(execute_request(client, "GET", server.url(), {}, std::nullopt, {}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "HTTP Connection Error: error sending request for url (" + server.url() + ")");
  EXPECT_TRUE(result.error().cause.starts_with("SSL certificate problem")) << result.error().cause;
}

// The same server, trusted by each of the ways the transfer settings offer.
TEST(ExecuteRequestTls, TrustedByTheSettings) {
  testing::TlsServer server;
  ASSERT_TRUE(server.listening());
  HttpClient client = build_http_client();
  http::TransferSettings unverified, with_ca;
  unverified.verify = false;
  with_ca.extra_ca_file = server.certificate();
  for (const auto& settings : {unverified, with_ca}) {
    auto result = runtime::block_on(execute_request(client, "GET", server.url(), {}, std::nullopt, settings));
    ASSERT_TRUE(result.has_value()) << result.error().cause;
    EXPECT_EQ(result->status, 200);
  }
}

}  // namespace
}  // namespace velmora::executor
