#include "runtime/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::runtime {

namespace {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<long long> number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whole processors for a quota of `quota` microseconds in every `period`; none for no limit.
std::optional<unsigned> processors(std::optional<long long> quota, std::optional<long long> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<unsigned>(std::max<long long>(1, (*quota + *period - 1) / *period));
}

// cgroup v2: "max 100000" or "150000 100000".
std::optional<unsigned> v2_quota(const std::filesystem::path& dir) {
  std::string text = read_text(dir / "cpu.max");
  auto space = text.find(' ');
  if (space == std::string::npos) return std::nullopt;
  return processors(number(std::string_view(text).substr(0, space)),
                    number(std::string_view(text).substr(space + 1)));
}

// cgroup v1: a quota of -1 is none.
std::optional<unsigned> v1_quota(const std::filesystem::path& dir) {
  return processors(number(read_text(dir / "cpu.cfs_quota_us")),
                    number(read_text(dir / "cpu.cfs_period_us")));
}

std::optional<unsigned> tighter(std::optional<unsigned> a, std::optional<unsigned> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The quota of `dir` and of every directory above it up to `top`.
std::optional<unsigned> quota_up_to(const std::filesystem::path& top, std::filesystem::path relative,
                                    bool v2) {
  std::optional<unsigned> found;
  for (int depth = 0; depth < 64; ++depth) {  // cgroup trees are shallow; the bound keeps the loop finite
    std::filesystem::path dir = relative.empty() ? top : top / relative;
    found = tighter(found, v2 ? v2_quota(dir) : v1_quota(dir));
    if (relative.empty()) break;
    relative = relative.has_parent_path() ? relative.parent_path() : std::filesystem::path();
  }
  return found;
}

}  // namespace

unsigned affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<unsigned> cgroup_cpu_quota(const std::filesystem::path& root, std::string_view membership) {
  std::optional<unsigned> found;
  // Lines "hierarchy-ID:controllers:path"; v2 has ID 0 and no controllers, v1 names "cpu" among them.
  std::istringstream lines{std::string(membership)};
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    auto first = line.find(':');
    auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::filesystem::path relative = std::filesystem::path(line.substr(second + 1)).relative_path();
    if (controllers.empty()) {
      found = tighter(found, quota_up_to(root, relative, true));
      any = true;
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name != "cpu") continue;
      for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"})
        found = tighter(found, quota_up_to(root / mount, relative, false));
      any = true;
    }
  }
  // Without a membership (or inside a container whose own cgroup is the root) the root's files count.
  if (!any) found = tighter(v2_quota(root), tighter(v1_quota(root / "cpu"), v1_quota(root / "cpu,cpuacct")));
  return found;
}

unsigned usable_cpus(const std::filesystem::path& root) {
  unsigned cpus = affinity_cpus();
  if (auto quota = cgroup_cpu_quota(root, read_text("/proc/self/cgroup"))) cpus = std::min(cpus, *quota);
  return std::max(1u, cpus);
}

unsigned usable_cpus() {
  static const unsigned count = usable_cpus("/sys/fs/cgroup");
  return count;
}

}  // namespace velmora::runtime
