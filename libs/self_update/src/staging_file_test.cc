#include "staging_file.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using namespace velmora::updater::testing;

extern "C" char** environ;

// The pid of a process that has ended and been reaped.
pid_t ended_process() {
  pid_t pid = 0;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return 0;
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Staging files of processes that are gone are removed when the next one is made beside them; those of
// live processes, and names of any other shape, stay.
TEST(UpdaterStaging, StaleFilesOfEndedProcessesAreRemoved) {
  TempDir dir;
  const pid_t ended = ended_process();
  ASSERT_GT(ended, 0);
  const std::string parent = std::to_string(::getppid());
  const std::string gone[] = {".update_new_" + std::to_string(ended) + ".tmp",
                              ".update_new_" + std::to_string(ended) + "-2.tmp"};
  const std::string kept[] = {".update_new_" + parent + ".tmp",                   // a live process
                              ".update_new_" + std::to_string(ended) + "-x.tmp",  // another shape
                              ".update_new_" + std::to_string(ended) + ".tmp.bak",
                              "update_new_1.tmp",
                              ".update_new_.tmp",
                              "program"};
  for (const auto& name : gone) write_file(dir.path() / name, "partial", fs::perms::owner_read);
  for (const auto& name : kept) write_file(dir.path() / name, "other", fs::perms::owner_read);
  // A link of that name is not the updater's own file, whatever it points to.
  fs::create_symlink(dir.path() / "program",
                     dir.path() / (".update_new_" + std::to_string(ended) + "-3.tmp"));

  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert(".update_new_" + std::to_string(ended) + "-3.tmp");
  {
    detail::StagingFile staging(dir.path());
    auto names = dir.names();
    names.erase(staging.path().filename());
    EXPECT_EQ(names, expected);
  }
  EXPECT_EQ(dir.names(), expected);
}

}  // namespace
}  // namespace velmora::updater
