// Waiting for a child process with a bound: a child still running at the limit is killed,
// and the wait is a test failure that names what was waited for.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace vltest {

// How long a test waits for a child process by default: far beyond any run on a busy
// machine, well within the test runner's limit.
inline constexpr double kChildWaitSeconds = 180;

// Reaps pid into *status. Returns false (after a failure naming `what`) when it had not
// ended within `seconds` or could not be waited for; it is then killed and reaped.
inline bool waitChild(pid_t pid, int* status, const std::string& what, double seconds = kChildWaitSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(seconds));
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0) {
      ADD_FAILURE() << "could not wait for " << what;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, status, 0);
  ADD_FAILURE() << what << " did not end within " << seconds << " s; killed";
  return false;
}

// The wait status of pid, or -1 when it had not ended by the deadline: its process group is
// then killed and reaped (a run ends with the editor it started). No failure is added: the
// caller says what the run should have done.
inline int waitGroupUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

}  // namespace vltest
