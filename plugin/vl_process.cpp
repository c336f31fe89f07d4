// Starting, watching and reaping the editing application.
#include "vl_process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ipc/vltrace.h"

extern char** environ;

bool CVLProcess::launch(const char* path, char* const* argv) {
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
  const int err = posix_spawn(&child, path, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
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

std::uint8_t CVLProcess::waitForStatus(const IPCParams2& record) {
  for (;;) {
    usleep(100);
    // The child's state first, then the status: a status written just before the child
    // ended is then always seen.
    const bool gone = ended();
    const std::uint8_t st = ipcStatus(record);
    if (st != IPCStatusRunning || gone) return st;
  }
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
  // left behind rather than hanging the host.
  if (!reap(5000)) VLTRACE("VA-~CVLProcess(), child still running", int(pid));
}
