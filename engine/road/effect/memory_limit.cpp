#include "road/effect/memory_limit.h"

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

// cgroup v1 writes "no limit" as the largest page-aligned number (about 2^63).
constexpr std::int64_t kNoLimitAbove = std::int64_t(1) << 60;

// True when `file` holds a number below kNoLimitAbove ("max", a missing file: false).
bool holdsLimit(const std::string& file) {
  std::ifstream in(file);
  std::int64_t limit = -1;
  return static_cast<bool>(in >> limit) && limit >= 0 && limit < kNoLimitAbove;
}

// True when `limitFile` holds a limit in the group at `path` under `root` or in one above.
bool limitAtOrAbove(const std::string& root, std::string path, const char* limitFile) {
  for (;;) {
    if (holdsLimit(root + path + "/" + limitFile)) return true;
    if (path.empty() || path == "/") return false;
    const std::size_t slash = path.find_last_of('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
}

}  // namespace

bool groupMemoryLimited(const std::string& selfCgroup, const std::string& cgroupRoot) {
  std::ifstream in(selfCgroup);
  std::string line;
  while (std::getline(in, line)) {
    // "0::/path" (v2) or "N:controllers:/path" (v1, with "memory" among the controllers).
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) {
      if (limitAtOrAbove(cgroupRoot, path, "memory.max")) return true;
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
      if (name == "memory" && limitAtOrAbove(cgroupRoot + "/memory", path, "memory.limit_in_bytes")) return true;
  }
  return false;
}

bool memoryLimited() {
  static const bool group = groupMemoryLimited("/proc/self/cgroup", "/sys/fs/cgroup");
  struct rlimit addresses;
  return group || (getrlimit(RLIMIT_AS, &addresses) == 0 && addresses.rlim_cur != RLIM_INFINITY);
}
