// The memory one run of the filter takes at its peak, and the memory a run may use. The
// figures were measured on 6, 24 and 96 megapixel renders (peak of the summed proportional
// set sizes of host and editor, 32 threads): a fixed part (libraries), the engine's tile
// working memory (which stops growing once every lane of threads has a tile) and bytes
// per pixel for each stage that grows with the image.
#pragma once

#include <cstdint>
#include <string>

struct RunBytesPerPixel {
  int host;     // the host's document and its file samples while it reads and writes
  int channel;  // the shared pixel segment
  int editor;   // the editor's display image, its copy for the render and the engine's planes
  int total() const { return host + channel + editor; }
};

// At 8 or 16 bits per channel.
RunBytesPerPixel runBytesPerPixel(int bitsPerChannel);

// The road's peak for a width x height image: host, channel and editor together.
int64_t runPeakBytes(int64_t width, int64_t height, int bitsPerChannel);
// The editor's and engine's part alone.
int64_t editorPeakBytes(int64_t width, int64_t height, int bitsPerChannel);

// Where the memory figures are read: the system's own files, or a test's copies of them.
struct MemoryFiles {
  std::string meminfo = "/proc/meminfo";
  std::string vmstat = "/proc/vmstat";
  std::string selfCgroup = "/proc/self/cgroup";
  std::string cgroupRoot = "/sys/fs/cgroup";  // v2 groups in it, v1 memory groups in its "memory"
};

// The memory this process may still take: the least of the system's available memory,
// the address-space limit (ulimit -v) and the control groups' limits less their use; -1
// when none of them can be read.
int64_t availableMemoryBytes(const MemoryFiles& files = MemoryFiles());

// The room left under the memory limits of this process's control group and the groups
// above it, cgroup v2 (memory.max, memory.current) and v1 (memory.limit_in_bytes,
// memory.usage_in_bytes), file pages the kernel can drop counting as room; -1 when no
// group sets a limit.
int64_t cgroupRoomBytes(const MemoryFiles& files = MemoryFiles());

// How many processes the kernel's out-of-memory killer has ended so far: on the whole
// system (/proc/vmstat) and in this process's memory group (v2 memory.events, v1
// memory.oom_control); -1 where the counter cannot be read.
struct OomKillCounts {
  int64_t system = -1;
  int64_t group = -1;
};
OomKillCounts oomKillCounts(const MemoryFiles& files = MemoryFiles());

// Whether a child that ended with waitStatus was ended by the out-of-memory killer: it
// was killed by SIGKILL and a counter read before it started grew by the time it ended.
bool endedOutOfMemory(int waitStatus, const OomKillCounts& before, const OomKillCounts& after);

// "8.5 GB" (decimal gigabytes, one decimal; "0.1 GB" at least).
std::string gigabytesText(int64_t bytes);
