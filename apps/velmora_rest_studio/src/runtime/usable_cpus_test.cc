// The processors a process may use: its affinity mask (run under taskset) and the cgroup CPU quota, read
// from a fake cgroup tree.
#include "runtime/usable_cpus.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::runtime {
namespace {

namespace fs = std::filesystem;

// A scratch cgroup tree of files given by their path under the root, removed at the end.
struct FakeTree {
  // The process id keeps test processes running side by side apart. Within one process every
  // FakeTree has this same path, so making a second one empties the first.
  fs::path root = fs::temp_directory_path() / ("velmora-cgroup-" + std::to_string(getpid()));
  explicit FakeTree(const std::vector<std::pair<std::string, std::string>>& files) {
    // Clears what an earlier tree or an aborted run with the same process id left; a missing
    // directory is no error.
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [path, text] : files) {
      fs::create_directories((root / path).parent_path());
      // The temporary stream closes at the end of the statement, so the text is in the file before
      // anything reads it.
      std::ofstream(root / path) << text;
    }
  }
  ~FakeTree() { fs::remove_all(root); }
};

TEST(UsableCpus, CgroupQuotas) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* membership;
    std::optional<unsigned> quota;
  };
  // Quotas round up: 150000 over 100000 gives (150000 + 99999) / 100000 = 2, and 20000 gives 1.
  // For /docker/abc, which the tree lacks, the walk finds no files there, goes up to /docker and
  // then to the root, whose quota of 1 counts. In the case with cpu and cpuacct on separate lines,
  // only the line naming cpu is followed.
  const Case cases[] = {
      {"v2 without a limit", {{"cpu.max", "max 100000\n"}}, "0::/\n", std::nullopt},
      {"v2 one CPU and a half, rounded up", {{"cpu.max", "150000 100000\n"}}, "0::/\n", 2},
      {"v2 under one CPU", {{"cpu.max", "20000 100000\n"}}, "0::/\n", 1},
      {"v2 exactly four", {{"cpu.max", "400000 100000\n"}}, "0::/\n", 4},
      {"v2 the process's own cgroup",
       {{"cpu.max", "max 100000\n"}, {"kubepods/pod1/cpu.max", "300000 100000\n"}},
       "0::/kubepods/pod1\n",
       3},
      {"v2 a tighter parent wins",
       {{"kubepods/cpu.max", "200000 100000\n"}, {"kubepods/pod1/cpu.max", "800000 100000\n"}},
       "0::/kubepods/pod1\n",
       2},
      {"v2 a cgroup not mounted here: the root's", {{"cpu.max", "100000 100000\n"}}, "0::/docker/abc\n", 1},
      {"v2 no files", {}, "0::/\n", std::nullopt},
      {"v2 unreadable text", {{"cpu.max", "lots\n"}}, "0::/\n", std::nullopt},
      {"v1 no quota",
       {{"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/\n",
       std::nullopt},
      {"v1 two and a half",
       {{"cpu,cpuacct/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/\n",
       3},
      {"v1 its own mount of cpu",
       {{"cpu/job/cpu.cfs_quota_us", "50000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
       "1:cpu:/job\n2:cpuacct:/job\n",
       1},
      {"v1 and v2 side by side: the tighter",
       {{"cpu.max", "600000 100000\n"},
        {"cpu/cpu.cfs_quota_us", "200000\n"},
        {"cpu/cpu.cfs_period_us", "100000\n"}},
       "1:cpu:/\n0::/\n",
       2},
      {"no membership: the root's files", {{"cpu.max", "200000 100000\n"}}, "", 2},
  };
  for (const Case& c : cases) {
    // Lives for one pass, so no case sees the files of the one before.
    FakeTree tree(c.files);
    EXPECT_EQ(cgroup_cpu_quota(tree.root, c.membership), c.quota) << c.name;
  }
}

// With the quota of one CPU at the top of the tree (in every layout), whatever cgroup the process is in.
TEST(UsableCpus, TheQuotaCapsTheAffinityMask) {
  // usable_cpus(root) takes the membership from the real /proc/self/cgroup, which differs from
  // machine to machine. Every walk ends at the top of its mount, so a quota at each top is found
  // from any cgroup.
  FakeTree one({{"cpu.max", "100000 100000\n"},
                {"cpu/cpu.cfs_quota_us", "100000\n"},
                {"cpu/cpu.cfs_period_us", "100000\n"},
                {"cpu,cpuacct/cpu.cfs_quota_us", "100000\n"},
                {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}});
  EXPECT_EQ(usable_cpus(one.root), 1u);
  // Has the same path as the tree above and wipes its files, so the first check must come before
  // this line.
  FakeTree none({});
  EXPECT_EQ(usable_cpus(none.root), affinity_cpus());
  EXPECT_LE(affinity_cpus(), std::max(1u, std::thread::hardware_concurrency()));
}

// Run under taskset by the next test: the count this process sees must be the one it was told.
TEST(UsableCpus, CountSeenUnderTaskset) {
  // Set only by the test below; in an ordinary run the variable is absent and the test skips.
  const char* expected = std::getenv("VELMORA_EXPECTED_CPUS");
  if (expected == nullptr) GTEST_SKIP() << "run by UsableCpus.AffinityMaskUnderTaskset";
  EXPECT_EQ(affinity_cpus(), static_cast<unsigned>(std::stoul(expected)));
  // Reads the machine's real quota, yet the result is certain for an expected count of 1: the mask
  // allows one processor and the result is never below 1.
  EXPECT_EQ(usable_cpus(), static_cast<unsigned>(std::stoul(expected)));
}

// Runs this same test binary as a child pinned to processor 0. A child is needed because
// usable_cpus() keeps its first answer for the life of a process, and the mask of this one stays
// untouched.
TEST(UsableCpus, AffinityMaskUnderTaskset) {
  const fs::path taskset = "/usr/bin/taskset";
  if (!fs::exists(taskset)) GTEST_SKIP() << "taskset is not installed (util-linux)";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  auto run = testing::run_program(
      {taskset.string(), "-c", "0", self, "--gtest_filter=UsableCpus.CountSeenUnderTaskset"}, "",
      {"VELMORA_EXPECTED_CPUS=1"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  // The exit code is also 0 when the child skips its test or the filter matches none, so the
  // output must show that one test passed.
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velmora::runtime
