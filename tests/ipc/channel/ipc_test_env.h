// Test fixture for the channel: every test gets its own segment folder and trace file,
// so test programs can run side by side; and small helpers for two-process tests.
#pragma once

#include <gtest/gtest.h>

#include "child_wait.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class IpcTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlipc_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    m_folder = m_root + "/segments";
    m_tracePath = m_root + "/trace.txt";
    setenv("VL_IPC_DIR", m_folder.c_str(), 1);
    setenv("VL_TRACE_FILE", m_tracePath.c_str(), 1);
    unsetenv("VLTRACE");
  }
  void TearDown() override {
    unsetenv("VL_IPC_DIR");
    unsetenv("VL_TRACE_FILE");
    unsetenv("VLTRACE");
    std::string cmd = "rm -rf '" + m_root + "'";
    (void)!std::system(cmd.c_str());
  }
  std::string path(const std::string& name) const { return m_folder + "/" + name; }
  static bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
  }
  std::string readTrace() const {
    std::string text;
    if (FILE* f = fopen(m_tracePath.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      fclose(f);
    }
    return text;
  }

  std::string m_root, m_folder, m_tracePath;
};

// Runs body in a forked child and returns its exit code (body's result), or -1 when the
// child did not exit normally. The child leaves with _exit: no test framework teardown.
inline int runInChild(const std::function<int()>& body, pid_t* childPid = nullptr,
                      bool wait = true) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
      rc = 98;
    }
    _exit(rc);
  }
  if (childPid) *childPid = pid;
  if (!wait) return 0;
  int status = 0;
  if (!vltest::waitChild(pid, &status, "the forked child") || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The integer f throws, or 0 when it throws nothing.
inline int thrownBy(const std::function<void()>& f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
}

inline int waitChild(pid_t pid) {
  int status = 0;
  if (!vltest::waitChild(pid, &status, "the forked child") || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One-byte signals between parent and child.
class Signal {
public:
  Signal() { (void)!pipe(m_fd); }
  ~Signal() {
    close(m_fd[0]);
    close(m_fd[1]);
  }
  void post() { (void)!write(m_fd[1], "x", 1); }
  bool wait() {
    char c;
    return read(m_fd[0], &c, 1) == 1;
  }

private:
  int m_fd[2];
};
