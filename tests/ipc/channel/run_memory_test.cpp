// The memory a run may use under control groups (v1 and v2), read from copies of the
// kernel's files, and the decision whether an editor was ended by the out-of-memory killer.
#include "ipc/run_memory.h"

#include <gtest/gtest.h>

#include "effect_memory.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A folder standing for / with the files a case names (path relative to it: content).
class MemoryFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vl_run_memory_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
  }
  void TearDown() override { (void)!std::system(("rm -rf '" + m_root + "'").c_str()); }

  MemoryFiles make(const std::string& name, const std::map<std::string, std::string>& files) {
    const std::string base = m_root + "/" + name;
    for (const auto& [path, text] : files) {
      const std::string full = base + "/" + path;
      (void)!std::system(("mkdir -p '" + full.substr(0, full.find_last_of('/')) + "'").c_str());
      std::ofstream(full) << text;
    }
    MemoryFiles f;
    f.meminfo = base + "/proc/meminfo";
    f.vmstat = base + "/proc/vmstat";
    f.selfCgroup = base + "/proc/self/cgroup";
    f.cgroupRoot = base + "/sys/fs/cgroup";
    return f;
  }

  std::string m_root;
};

const char kV1NoLimit[] = "9223372036854771712\n";

struct RoomCase {
  const char* what;
  std::map<std::string, std::string> files;
  int64_t room;  // cgroupRoomBytes
};

TEST_F(MemoryFilesTest, GroupRoomTable) {
  const std::string v1 = "sys/fs/cgroup/memory";
  const std::string v2 = "sys/fs/cgroup";
  const RoomCase cases[] = {
      {"v1 limit of the own group, inactive file pages count as room",
       {{"proc/self/cgroup", "9:name=systemd:/\n4:memory:/jobs/run7\n0::/\n"},
        {v1 + "/jobs/run7/memory.limit_in_bytes", "7500000000\n"},
        {v1 + "/jobs/run7/memory.usage_in_bytes", "3000000000\n"},
        {v1 + "/jobs/run7/memory.stat", "cache 900000000\ntotal_inactive_file 500000000\n"},
        {v1 + "/jobs/memory.limit_in_bytes", kV1NoLimit},
        {v1 + "/memory.limit_in_bytes", kV1NoLimit}},
       5000000000},
      {"v1 parent's limit is the tighter one",
       {{"proc/self/cgroup", "4:memory:/jobs/run7\n"},
        {v1 + "/jobs/run7/memory.limit_in_bytes", "7500000000\n"},
        {v1 + "/jobs/run7/memory.usage_in_bytes", "1000000000\n"},
        {v1 + "/jobs/memory.limit_in_bytes", "4000000000\n"},
        {v1 + "/jobs/memory.usage_in_bytes", "3500000000\n"}},
       500000000},
      {"v1 memory shares a line with other controllers",
       {{"proc/self/cgroup", "5:cpu,memory:/x\n"},
        {v1 + "/x/memory.limit_in_bytes", "2000000000\n"},
        {v1 + "/x/memory.usage_in_bytes", "1000000000\n"}},
       1000000000},
      {"v1 group path of the host's view, limit at the container's mount",
       {{"proc/self/cgroup", "4:memory:/docker/abc\n"},
        {v1 + "/memory.limit_in_bytes", "3000000000\n"},
        {v1 + "/memory.usage_in_bytes", "1000000000\n"}},
       2000000000},
      {"v1 use above the limit leaves no room",
       {{"proc/self/cgroup", "4:memory:/x\n"},
        {v1 + "/x/memory.limit_in_bytes", "1000000000\n"},
        {v1 + "/x/memory.usage_in_bytes", "1200000000\n"}},
       0},
      {"v1 without a limit",
       {{"proc/self/cgroup", "4:memory:/x\n"},
        {v1 + "/x/memory.limit_in_bytes", kV1NoLimit},
        {v1 + "/x/memory.usage_in_bytes", "1000000000\n"}},
       -1},
      {"v2 limit of the own group under a parent without one",
       {{"proc/self/cgroup", "0::/user.slice/run\n"},
        {v2 + "/user.slice/run/memory.max", "4000000000\n"},
        {v2 + "/user.slice/run/memory.current", "1000000000\n"},
        {v2 + "/user.slice/run/memory.stat", "anon 700000000\ninactive_file 200000000\n"},
        {v2 + "/user.slice/memory.max", "max\n"}},
       3200000000},
      {"v2 parent's limit is the tighter one",
       {{"proc/self/cgroup", "0::/user.slice/run\n"},
        {v2 + "/user.slice/run/memory.max", "max\n"},
        {v2 + "/user.slice/memory.max", "2000000000\n"},
        {v2 + "/user.slice/memory.current", "1500000000\n"}},
       500000000},
      {"hybrid: both hierarchies, the least room",
       {{"proc/self/cgroup", "4:memory:/a\n0::/b\n"},
        {v1 + "/a/memory.limit_in_bytes", "3000000000\n"},
        {v1 + "/a/memory.usage_in_bytes", "1000000000\n"},
        {v2 + "/b/memory.max", "6000000000\n"},
        {v2 + "/b/memory.current", "1000000000\n"}},
       2000000000},
      {"no group file", {}, -1},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    const MemoryFiles files = make(std::to_string(&c - cases), c.files);
    EXPECT_EQ(cgroupRoomBytes(files), c.room);
  }
}

TEST_F(MemoryFilesTest, AvailableIsTheLeastOfSystemAndGroup) {
  const std::string v1 = "sys/fs/cgroup/memory";
  const MemoryFiles tight = make("tight", {{"proc/meminfo", "MemTotal: 24000000 kB\nMemAvailable: 16000000 kB\n"},
                                           {"proc/self/cgroup", "4:memory:/x\n"},
                                           {v1 + "/x/memory.limit_in_bytes", "7500000000\n"},
                                           {v1 + "/x/memory.usage_in_bytes", "6000000000\n"}});
  EXPECT_EQ(availableMemoryBytes(tight), 1500000000);
  const MemoryFiles loose = make("loose", {{"proc/meminfo", "MemAvailable: 1000000 kB\n"},
                                           {"proc/self/cgroup", "4:memory:/x\n"},
                                           {v1 + "/x/memory.limit_in_bytes", kV1NoLimit}});
  EXPECT_EQ(availableMemoryBytes(loose), 1024000000);
}

TEST_F(MemoryFilesTest, OomKillCountersOfSystemAndGroup) {
  const MemoryFiles v1 = make("v1", {{"proc/vmstat", "nr_free_pages 100\noom_kill 3\n"},
                                     {"proc/self/cgroup", "4:memory:/x\n0::/\n"},
                                     {"sys/fs/cgroup/memory/x/memory.oom_control",
                                      "oom_kill_disable 0\nunder_oom 0\noom_kill 2\n"}});
  EXPECT_EQ(oomKillCounts(v1).system, 3);
  EXPECT_EQ(oomKillCounts(v1).group, 2);
  const MemoryFiles v2 = make("v2", {{"proc/self/cgroup", "0::/run\n"},
                                     {"sys/fs/cgroup/run/memory.events", "low 0\nhigh 0\nmax 9\noom 4\noom_kill 1\n"}});
  EXPECT_EQ(oomKillCounts(v2).system, -1);
  EXPECT_EQ(oomKillCounts(v2).group, 1);
}

struct OomCase {
  const char* what;
  int waitStatus;
  OomKillCounts before, after;
  bool outOfMemory;
};

TEST(EndedOutOfMemory, Table) {
  // Wait statuses as the kernel encodes them: the signal in the low bits, an exit status
  // shifted by eight.
  const int killed = SIGKILL, aborted = SIGABRT, exited137 = 137 << 8;
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
  const OomCase cases[] = {
      {"killed, system counter grew", killed, {3, -1}, {4, -1}, true},
      {"killed, group counter grew", killed, {-1, 0}, {-1, 1}, true},
      {"killed, no counter grew (kill -9 by a person)", killed, {3, 0}, {3, 0}, false},
      {"killed, counters unreadable", killed, {-1, -1}, {-1, -1}, false},
      {"killed, counter unreadable before", killed, {-1, -1}, {5, 5}, false},
      {"aborted while the killer ended another", aborted, {3, 0}, {4, 1}, false},
      {"exit status 137", exited137, {3, 0}, {4, 1}, false},
  };
  for (const OomCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(endedOutOfMemory(c.waitStatus, c.before, c.after), c.outOfMemory);
  }
}

}  // namespace

namespace {

// The peaks measured over the corners of the parameter grid (strength 1 and 8; radius 1,
// 8 and 200; threshold 0.05, 0.2 and 1.5; the edge and texture settings at both ends and
// at their defaults) for a 24-megapixel 8-bit render on 32 threads: the editor's
// resident peak at most 2.16 GB (strength 8, threshold 0.05 or 0.2), the host's 0.22 GB
// and the 72 MB pixel segment.
TEST(RunPeak, CoversTheMeasuredPeaksOfEverySetting) {
  EXPECT_GE(editorPeakBytes(6000, 4000, 8), 2160000000);
  EXPECT_GE(runPeakBytes(6000, 4000, 8), 2160000000 + 220000000 + 72000000);
  // Not far above them: the pre-check refuses only what would not fit.
  EXPECT_LE(runPeakBytes(6000, 4000, 8), 2700000000);
}

}  // namespace

namespace {

// Below the lanes' cap every pixel adds the effect's tile figure (effect_memory.h) to what
// the run holds a pixel: the check counts the engine's own figure, not a copy of it.
TEST(RunPeak, CountsTheEffectsTileFigureForEveryPixelBelowTheCap) {
  const int64_t small = 1000LL * 1000, larger = 3000LL * 1000;
  for (int bits : {8, 16}) {
    const int64_t slope = (runPeakBytes(3000, 1000, bits) - runPeakBytes(1000, 1000, bits)) / (larger - small);
    EXPECT_EQ(slope - runBytesPerPixel(bits).total(), vleffect::effectTileBytes(1, 1)) << bits << " bits";
  }
}

}  // namespace
