// Starting, watching and reaping the editing application.
#include "vl_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ipc/vltrace.h"

extern char** environ;

bool CVLProcess::launch(const char* path, char* const* argv, char* const* envp) {
  // posix_spawn runs no code of ours in the child, so a lock another host thread held at
  // the moment of the fork cannot deadlock it; it also reports a program that cannot be
  // executed here instead of through a child that dies.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The application starts with no signal blocked or ignored, whatever the host does.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int err = posix_spawn(&child, path, nullptr, &attr, argv, envp ? envp : environ);
  posix_spawnattr_destroy(&attr);
  m_launchError = err;
  if (err != 0) {
    VLTRACE("VA-launch(), posix_spawn(), error", err);
    return false;
  }
  pid = child;
  m_gone = false;
  VLTRACE("VA-launch(), posix_spawn()", int(pid));
  return true;
}

bool CVLProcess::ended() {
  if (m_gone) return true;
  if (pid <= 0) return true;
  int st = 0;
  const pid_t r = waitpid(pid, &st, WNOHANG);
  if (r == pid) {
    status = st;
    m_gone = true;
    return true;
  }
  if (r == 0) return false;
  if (errno == EINTR) return false;
  if (errno == ECHILD) {
    // The host reaps its children itself (or ignores SIGCHLD): the child is not ours to
    // wait for, so ask whether it still exists.
    if (kill(pid, 0) == 0 || errno == EPERM) return false;
    m_gone = true;
    return true;
  }
  m_gone = true;  // any other failure of the wait: nothing left to watch
  return true;
}

CVLProcess::WaitEnd CVLProcess::waitForStatus(const IPCParams2& record, const std::function<bool()>& stop,
                                              const std::function<bool()>& answered, int answerMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point answerBy = Clock::now() + std::chrono::milliseconds(answerMs);
  bool answer = false;
  useconds_t pause = 100;
  for (;;) {
    usleep(pause);
    pause = std::min<useconds_t>(pause + pause / 8 + 1, 2000);
    // The child's state first, then the status: a status written just before the child
    // ended is then always seen.
    const bool gone = ended();
    if (ipcStatus(record) != IPCStatusRunning) return WaitEnd::Status;
    if (gone) return WaitEnd::ChildEnded;
    if (stop && stop()) return WaitEnd::Stopped;
    if (!answer) {
      answer = !answered || answered();
      if (!answer && Clock::now() >= answerBy) return WaitEnd::NoAnswer;
    }
  }
}

void CVLProcess::terminate(int graceMs) {
  if (ended()) return;
  kill(pid, SIGTERM);
  if (reap(graceMs)) return;
  VLTRACE("VA-terminate(), SIGKILL", int(pid));
  kill(pid, SIGKILL);
  reap(5000);
}

bool CVLProcess::reap(int timeoutMs) {
  for (int waited = 0;; ++waited) {
    if (ended()) return true;
    if (waited >= timeoutMs) return false;
    usleep(1000);
  }
}

CVLProcess::~CVLProcess() {
  // The application ends right after it hands back; a child that hangs on its way out is
  // ended rather than left running for nobody.
  if (!reap(5000)) {
    VLTRACE("VA-~CVLProcess(), child still running", int(pid));
    terminate(2000);
  }
}
