// Peak memory of a run and the memory available to it.
#include "ipc/run_memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

namespace {

// Libraries and Qt.
constexpr int64_t kFixedBytes = 450LL * 1000 * 1000;

// The engine's working memory for the tiles it filters side by side: about 90 bytes a
// pixel of a tile (1024 x 1024 and its borders), for as many tiles as there are lanes of
// three threads. It grows with the image only until every lane has a tile: ten lanes of
// 32 threads, about 1 GB (taken for every machine, so the figure is the same on each).
constexpr int64_t kTileBytesPerPixel = 90;
constexpr int64_t kTilePixelsAtMost = 11500LL * 1000;

int64_t tileWorkBytes(int64_t pixels) { return std::min(pixels, kTilePixelsAtMost) * kTileBytesPerPixel; }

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

int64_t memAvailable() {
  std::ifstream in("/proc/meminfo");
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

// The cgroup (v2) limit of this process less what the group uses.
int64_t cgroupRoom() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) != 0) continue;
    const std::string dir = "/sys/fs/cgroup" + line.substr(3);
    const int64_t max = readNumber(dir + "/memory.max");
    if (max < 0) return -1;
    return std::max<int64_t>(0, max - std::max<int64_t>(0, readNumber(dir + "/memory.current")));
  }
  return -1;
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

int64_t availableMemoryBytes() {
  int64_t room = -1;
  auto take = [&](int64_t v) {
    if (v >= 0) room = room < 0 ? v : std::min(room, v);
  };
  take(memAvailable());
  struct rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) take(int64_t(lim.rlim_cur));
  take(cgroupRoom());
  return room;
}

std::string gigabytesText(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", std::max(0.1, double(bytes) / 1e9));
  return text;
}
