#pragma once
// How many processors this process may actually use: fewer than the machine has when CPU affinity
// (taskset, a cpuset) or a cgroup CPU quota (a container's CPU limit) restricts it. Pools are sized by it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::runtime {

// The processors in this process's affinity mask (all the machine's when it cannot be read); at least 1.
unsigned affinity_cpus();

// The CPU quota of the cgroups at `root` (a cgroup v2 cpu.max, or v1 cpu.cfs_quota_us over
// cpu.cfs_period_us), rounded up to whole processors; none when no quota applies. `membership` is the text
// of /proc/self/cgroup: the process's own cgroup and those above it are looked at, the tightest winning.
std::optional<unsigned> cgroup_cpu_quota(const std::filesystem::path& root, std::string_view membership);

// The smaller of the affinity mask and the quota of the cgroups under `root`; at least 1.
unsigned usable_cpus(const std::filesystem::path& root);

// usable_cpus() of the system's /sys/fs/cgroup, read once for the process.
unsigned usable_cpus();

}  // namespace velmora::runtime
