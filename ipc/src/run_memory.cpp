// Peak memory of a run and the memory available to it.
#include "ipc/run_memory.h"

#include "effect_memory.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Libraries and Qt.
constexpr int64_t kFixedBytes = 450LL * 1000 * 1000;

// The engine's working memory for the tiles it filters side by side (effect_memory.h):
// a lane's tile working memory per pixel of a tile (1024 x 1024 and its borders), for as
// many tiles as there are lanes. It grows with the image only until every lane has a
// tile: the lanes of 32 threads, about 1.3 GB (taken for every machine, so the figure is
// the same on each).
constexpr int kThreadsCounted = 32;
// Pixels of one tile with its borders.
constexpr int64_t kTilePixelsWithBorders = 1150LL * 1000;
constexpr int64_t kTilePixelsAtMost =
    vleffect::effectLanes(kThreadsCounted, std::numeric_limits<int>::max()) * kTilePixelsWithBorders;

int64_t tileWorkBytes(int64_t pixels) {
  const int64_t counted = std::min(pixels, kTilePixelsAtMost);
  return vleffect::effectTileBytes(counted, 1);
}

// One number from a file ("max" and unreadable files: -1).
int64_t readNumber(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word == "max") return -1;
  try {
    return std::stoll(word);
  } catch (...) {
    return -1;
  }
}

// The number after "name " on a line of a "name value" file; -1 when absent.
int64_t readField(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  std::string key;
  int64_t value;
  while (in >> key >> value)
    if (key == name) return value;
  return -1;
}

int64_t memAvailable(const std::string& meminfo) {
  std::ifstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream words(line.substr(13));
    int64_t kb = -1;
    words >> kb;
    return kb < 0 ? -1 : kb * 1024;
  }
  return -1;
}

// cgroup v1 writes "no limit" as the largest page-aligned number (about 2^63).
constexpr int64_t kNoLimitAbove = int64_t(1) << 60;

// The memory group of this process in /proc/self/cgroup: the v2 one ("0::/path") or the
// v1 one ("N:controllers:/path" with "memory" among the controllers); empty when none.
std::string groupPath(const std::string& selfCgroup, bool v2) {
  std::ifstream in(selfCgroup);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    bool memory = false;
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) memory = memory || name == "memory";
    if (v2 ? line.compare(0, a, "0") == 0 && controllers.empty() : memory) return line.substr(b + 1);
  }
  return std::string();
}

// The folders of a group and of every group above it, the group's own first, up to the
// mounted hierarchy's root (which is the container's own group when the container has a
// cgroup namespace or its own mount); only those that exist. Empty without a group.
std::vector<std::string> groupFolders(const std::string& root, std::string path) {
  std::vector<std::string> folders;
  if (path.empty()) return folders;
  for (;;) {
    struct stat st;
    if (::stat((root + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(root + path);
    if (path.empty() || path == "/") break;
    const size_t slash = path.find_last_of('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
  return folders;
}

// The room under one group's limit: the limit less its use, less the file pages it could
// drop (inactive ones, as the system's available memory counts them); -1 without a limit.
int64_t groupRoom(const std::string& dir, const char* limitFile, const char* usageFile, const char* inactiveField) {
  const int64_t limit = readNumber(dir + "/" + limitFile);
  if (limit < 0 || limit >= kNoLimitAbove) return -1;
  const int64_t usage = std::max<int64_t>(0, readNumber(dir + "/" + usageFile));
  const int64_t inactive = std::clamp<int64_t>(readField(dir + "/memory.stat", inactiveField), 0, usage);
  return std::max<int64_t>(0, limit - (usage - inactive));
}

// The folder of this process's v1 or v2 memory group; empty when none exists.
std::string v1Folder(const MemoryFiles& files) {
  const std::string path = groupPath(files.selfCgroup, false);
  if (path.empty()) return std::string();
  const std::vector<std::string> folders = groupFolders(files.cgroupRoot + "/memory", path);
  return folders.empty() ? std::string() : folders.front();
}
std::string v2Folder(const MemoryFiles& files) {
  const std::string path = groupPath(files.selfCgroup, true);
  if (path.empty()) return std::string();
  const std::vector<std::string> folders = groupFolders(files.cgroupRoot, path);
  return folders.empty() ? std::string() : folders.front();
}

}  // namespace

RunBytesPerPixel runBytesPerPixel(int bitsPerChannel) {
  // host, channel, editor (beside the tiles' working memory)
  if (bitsPerChannel == 16) return {32, 6, 16};
  return {9, 3, 20};
}

int64_t runPeakBytes(int64_t width, int64_t height, int bitsPerChannel) {
  const int64_t pixels = width * height;
  return kFixedBytes + tileWorkBytes(pixels) + pixels * runBytesPerPixel(bitsPerChannel).total();
}

int64_t editorPeakBytes(int64_t width, int64_t height, int bitsPerChannel) {
  const int64_t pixels = width * height;
  return kFixedBytes + tileWorkBytes(pixels) + pixels * runBytesPerPixel(bitsPerChannel).editor;
}

namespace {

// The least of the figures that are known (>= 0); -1 when none is.
struct Least {
  int64_t value = -1;
  void take(int64_t v) {
    if (v >= 0) value = value < 0 ? v : std::min(value, v);
  }
};

}  // namespace

int64_t cgroupRoomBytes(const MemoryFiles& files) {
  Least room;
  for (const std::string& dir : groupFolders(files.cgroupRoot, groupPath(files.selfCgroup, true)))
    room.take(groupRoom(dir, "memory.max", "memory.current", "inactive_file"));
  for (const std::string& dir : groupFolders(files.cgroupRoot + "/memory", groupPath(files.selfCgroup, false)))
    room.take(groupRoom(dir, "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"));
  return room.value;
}

int64_t availableMemoryBytes(const MemoryFiles& files) {
  Least room;
  room.take(memAvailable(files.meminfo));
  struct rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) room.take(int64_t(lim.rlim_cur));
  room.take(cgroupRoomBytes(files));
  return room.value;
}

OomKillCounts oomKillCounts(const MemoryFiles& files) {
  OomKillCounts counts;
  counts.system = readField(files.vmstat, "oom_kill");
  const std::string v2 = v2Folder(files);
  if (!v2.empty()) counts.group = readField(v2 + "/memory.events", "oom_kill");
  const std::string v1 = v1Folder(files);
  if (counts.group < 0 && !v1.empty()) counts.group = readField(v1 + "/memory.oom_control", "oom_kill");
  return counts;
}

bool endedOutOfMemory(int waitStatus, const OomKillCounts& before, const OomKillCounts& after) {
  if (!WIFSIGNALED(waitStatus) || WTERMSIG(waitStatus) != SIGKILL) return false;
  auto grew = [](int64_t was, int64_t is) { return was >= 0 && is > was; };
  return grew(before.system, after.system) || grew(before.group, after.group);
}

std::string gigabytesText(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", std::max(0.1, double(bytes) / 1e9));
  return text;
}
