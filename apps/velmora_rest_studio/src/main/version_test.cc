// One version everywhere: what --version prints, what the MCP server introduces itself with and what the
// updater compares offers against (and expects a download's --version to print) are all the project's
// version as CMake configured it.
#include "support/loopback_server.h"

#include <velmora/updater.h>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace velmora::cli {
namespace {

using testing::run_program;

TEST(ProgramVersion, VersionLineMcpAndUpdaterAgree) {
  const std::string configured = VELMORA_PROJECT_VERSION;

  auto shown = run_program({VELMORA_BINARY, "--version"});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.out, "velmora-studio " + configured + "\n");

  auto mcp =
      run_program({VELMORA_BINARY, "mcp"}, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                                           "\n");
  EXPECT_EQ(mcp.exit_code, 0) << mcp.err;
  auto answer = nlohmann::json::parse(mcp.out, nullptr, false);
  ASSERT_FALSE(answer.is_discarded()) << mcp.out;
  EXPECT_EQ(answer["result"]["serverInfo"]["version"], configured) << mcp.out;

  asio::io_context io;
  auto context = updater::make_updater_context(io.get_executor());
  EXPECT_EQ(context->current_version, configured);
  EXPECT_EQ(updater::running_version(), configured);
}

}  // namespace
}  // namespace velmora::cli
