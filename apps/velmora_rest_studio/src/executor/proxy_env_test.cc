#include "support/loopback_server.h"

#include <gtest/gtest.h>

namespace velmora::executor {
namespace {

// Proxies come from the environment, upper-case names included; NO_PROXY bypasses them.
TEST(ProxyEnvironment, UpperAndLowerCaseNamesAreHonoured) {
  testing::LoopbackServer proxy([](const testing::SeenRequest&) { return testing::reply(200, "via proxy"); });
  testing::LoopbackServer direct([](const testing::SeenRequest&) { return testing::reply(200, "direct"); });
  const std::string target = "http://service.test/path?q=1";
  struct Case {
    std::vector<std::string> env;
    std::string url;
    std::string body;
  };
  const Case cases[] = {
      {{"HTTP_PROXY=" + proxy.url("")}, target, "via proxy"},
      {{"http_proxy=" + proxy.url("")}, target, "via proxy"},
      {{"ALL_PROXY=" + proxy.url("")}, target, "via proxy"},
      {{"HTTP_PROXY=" + proxy.url(""), "NO_PROXY=127.0.0.1"}, direct.url("/"), "direct"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("NO_COLOR=1");
    auto run = testing::run_program({VELMORA_BINARY, "request", c.url}, "", env);
    EXPECT_TRUE(run.out.ends_with("\n" + c.body + "\n")) << c.env.front() << "\n" << run.out << run.err;
  }
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, target);
}

}  // namespace
}  // namespace velmora::executor
