// `request -b` and `-c` through libcurl's cookie engine: cookies given as text or read from a file, those
// set along a redirect chain sent on its next hops, and the jar written at the end. Without them the
// engine stays off, as before.
#include "main/program_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// /start sets one cookie and sends on to /middle, which sets another and sends on to /end.
Reply redirect_chain(const SeenRequest& r) {
  if (r.target == "/start")
    return reply(302, "", {{"Set-Cookie", "first=1; Path=/"}, {"Location", "/middle"}});
  if (r.target == "/middle")
    return reply(302, "", {{"Set-Cookie", "second=2; Path=/"}, {"Location", "/end"}});
  return reply(200, "cookies: " + r.value("cookie"));
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The Cookie header of each request of one run, in order.
std::vector<std::string> cookies_sent(const LoopbackServer& server, std::size_t from) {
  std::vector<std::string> sent;
  auto seen = server.requests();
  for (std::size_t i = from; i < seen.size(); ++i) sent.push_back(seen[i].value("cookie"));
  return sent;
}

TEST(RequestCookies, AlongARedirectChainAndIntoTheJar) {
  LoopbackServer server(redirect_chain);
  const auto dir = std::filesystem::temp_directory_path() / ("velmora-cookies-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string jar = (dir / "jar.txt").string();
  const std::string file = (dir / "given.txt").string();
  std::ofstream(file) << "127.0.0.1\tFALSE\t/\tFALSE\t0\tfromfile\tyes\n";

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> sent;  // the Cookie header at /start, /middle and /end
  };
  const Case cases[] = {
      {"no cookie options: the engine stays off", {}, {"", "", ""}},
      {"-b text", {"-b", "a=1; b=2"}, {"a=1; b=2", "first=1; a=1; b=2", "second=2; first=1; a=1; b=2"}},
      {"-b file", {"-b", file}, {"fromfile=yes", "fromfile=yes; first=1", "fromfile=yes; second=2; first=1"}},
      {"-c alone", {"-c", jar}, {"", "first=1", "second=2; first=1"}},
      {"the jar read back",
       {"--cookie", jar},
       {"second=2; first=1", "second=2; first=1", "second=2; first=1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY, "request"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(server.url("/start"));
    std::size_t before = server.requests().size();
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 0) << c.name << "\n" << run.err;
    EXPECT_EQ(cookies_sent(server, before), c.sent) << c.name;
    if (c.name == "-c alone") {
      // Netscape format, one line per cookie, as libcurl writes it.
      std::string written = read_all(jar);
      EXPECT_NE(written.find("127.0.0.1\tFALSE\t/\tFALSE\t0\tfirst\t1\n"), std::string::npos) << written;
      EXPECT_NE(written.find("127.0.0.1\tFALSE\t/\tFALSE\t0\tsecond\t2\n"), std::string::npos) << written;
    }
  }

  auto unwritable = run_program(
      {VELMORA_BINARY, "request", "-c", "/nonexistent-dir/jar", server.url("/start")}, "", {"NO_COLOR=1"});
  EXPECT_EQ(unwritable.exit_code, 2);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_EQ(
      unwritable.err,
      "error: cannot write the cookies to '/nonexistent-dir/jar': No such file or directory (os error 2)\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::cli
