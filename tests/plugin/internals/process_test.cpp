// Starting, watching and reaping a child, and the size rules of a run.
#include "plugin_run.h"
#include "script_params.h"
#include "vl_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

char* const* args(std::initializer_list<const char*> list) {
  static std::vector<char*> v;
  v.clear();
  for (const char* s : list) v.push_back(const_cast<char*>(s));
  v.push_back(nullptr);
  return v.data();
}

bool noChildLeft() {
  int st = 0;
  return waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD;
}

TEST(CVLProcess, ReapsTheChildAndKeepsItsExitStatus) {
  CVLProcess p;
  ASSERT_TRUE(p.launch("/bin/sh", args({"sh", "-c", "exit 3"})));
  EXPECT_GT(p.pid, 0);
  EXPECT_TRUE(p.reap(5000));
  EXPECT_TRUE(WIFEXITED(p.status));
  EXPECT_EQ(WEXITSTATUS(p.status), 3);
  EXPECT_TRUE(noChildLeft());
}

TEST(CVLProcess, AProgramThatCannotRunIsALaunchFailure) {
  CVLProcess p;
  EXPECT_FALSE(p.launch("/nonexistent/varnelsorbel3", args({"Varnel Sorbel"})));
  EXPECT_FALSE(p.launch("/etc/hostname", args({"Varnel Sorbel"})));  // not executable
  EXPECT_TRUE(noChildLeft());
}

// The wait ends on the status alone while the child lives, and on the child's end
// while the status still says running.
TEST(CVLProcess, WaitEndsOnStatusOrOnTheChildsEnd) {
  IPCParams2 rec{};
  rec.status = IPCStatusRunning;
  {
    CVLProcess p;
    ASSERT_TRUE(p.launch("/bin/sh", args({"sh", "-c", "exec sleep 30"})));
    std::thread writer([&] {
      usleep(50000);
      ipcPublishStatus(rec, IPCStatusCancelled);
    });
    EXPECT_EQ(p.waitForStatus(rec, nullptr, nullptr, 0), CVLProcess::WaitEnd::Status);
    EXPECT_EQ(ipcStatus(rec), IPCStatusCancelled);
    writer.join();
    EXPECT_FALSE(p.ended());
    p.terminate(5000);
  }
  EXPECT_TRUE(noChildLeft());

  rec.status = IPCStatusRunning;
  CVLProcess p;
  ASSERT_TRUE(p.launch("/bin/sh", args({"sh", "-c", "exit 0"})));
  EXPECT_EQ(p.waitForStatus(rec, nullptr, nullptr, 0), CVLProcess::WaitEnd::ChildEnded);
  EXPECT_TRUE(p.ended());
}

// The wait also ends when the host asks to stop, and when the child has not answered in
// time; terminate then ends a child that ignores SIGTERM too.
TEST(CVLProcess, WaitEndsOnAStopRequestOrWithoutAnAnswer) {
  IPCParams2 rec{};
  rec.status = IPCStatusRunning;
  CVLProcess p;
  ASSERT_TRUE(p.launch("/bin/sh", args({"sh", "-c", "trap '' TERM; exec sleep 30"})));
  int polls = 0;
  EXPECT_EQ(p.waitForStatus(rec, [&] { return ++polls == 20; }, nullptr, 0), CVLProcess::WaitEnd::Stopped);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.waitForStatus(rec, nullptr, [] { return false; }, 200), CVLProcess::WaitEnd::NoAnswer);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  p.terminate(300);
  EXPECT_TRUE(p.ended());
  EXPECT_TRUE(noChildLeft());
}

// Children reaped by the system (SIGCHLD ignored) make waitpid fail with ECHILD; the
// child still counts as running as long as it exists.
TEST(CVLProcess, ReapedBySomeoneElseIsNotEndedWhileItRuns) {
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &previous);
  CVLProcess p;
  ASSERT_TRUE(p.launch("/bin/sh", args({"sh", "-c", "sleep 0.2"})));
  EXPECT_FALSE(p.ended());
  EXPECT_TRUE(p.reap(5000));
  sigaction(SIGCHLD, &previous, nullptr);
}

// A blocked signal in the host does not reach the application blocked.
TEST(CVLProcess, ChildStartsWithNoSignalBlocked) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  CVLProcess p;
  ASSERT_TRUE(p.launch("/bin/sh", args({"sh", "-c", "kill -TERM $$; sleep 5"})));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(p.reap(3000));
  EXPECT_TRUE(WIFSIGNALED(p.status));
}

TEST(RunGeometry, RowsOfTheChannelAndSizeLimits) {
  struct Case {
    PIRect32 rect;
    int bpc;
    int32_t rowBytes;
    uint64_t count;
  } ok[] = {
      {{0, 0, 50, 100}, 1, 304, 15264},
      {{0, 0, 50, 100}, 2, 608, 30464},
      {{0, 0, 1, 1365}, 1, 4096, 4160},
      {{0, 0, 1, 1366}, 1, 4112, 4176},
      {{10, 20, 11, 36}, 1, 64, 128},  // 48 bytes, already a multiple of 16: still padded
      {{0, 0, 100000, 100000}, 2, 600016, uint64_t(100000) * 600016 + 64},
  };
  for (const Case& c : ok) {
    RunGeometry g{};
    ASSERT_EQ(runGeometry(c.rect, c.bpc, &g), nullptr);
    EXPECT_EQ(g.rowBytes, c.rowBytes);
    EXPECT_EQ(g.pixelCount, c.count);
  }
  RunGeometry g{};
  EXPECT_STREQ(runGeometry({0, 0, 0, 10}, 1, &g), "the filter area is empty");
  EXPECT_STREQ(runGeometry({5, 0, 4, 10}, 1, &g), "the filter area is empty");
  EXPECT_STREQ(runGeometry({0, 0, 1, 357913942}, 2, &g), "the filter area is too wide");
  EXPECT_STREQ(runGeometry({-2147483647 - 1, 0, 2147483647, 1}, 1, &g), "the filter area is too large");
}

TEST(PrepareArea, SixtyFourBitsAndItsLimit) {
  EXPECT_EQ(prepareArea({0, 0, 1000, 1000}), 1000000);
  EXPECT_EQ(prepareArea({0, 0, 70000, 70000}), int64_t(4900000000));
  EXPECT_EQ(prepareArea({0, 0, 0, 5}), 0);
  EXPECT_EQ(prepareArea({0, 5, 1, 0}), -1);
  EXPECT_EQ(prepareArea({-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}), -1);
}

TEST(ScriptInteger, TruncatesTowardZeroWithinInt32) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {{3.9, 3}, {4.7, 4}, {-2.5, -2}, {0.0, 0}, {NAN, 0}, {1e12, 2147483647},
               {-1e12, -2147483647 - 1}, {INFINITY, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(scriptInteger(c.in), c.out) << c.in;
}

}  // namespace
