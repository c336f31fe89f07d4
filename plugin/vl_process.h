// The editing application as a child process of the host: started with posix_spawn (the
// host may be multi-threaded, so nothing runs between fork and exec), watched while the
// plug-in waits, and reaped once it has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>

#include "ipc/ipc_params.h"

class CVLProcess {
public:
  CVLProcess() = default;
  // Reaps the child when it has ended or ends within a short grace time; a child that
  // does not is ended (never left behind as an orphan).
  ~CVLProcess();
  CVLProcess(const CVLProcess&) = delete;
  CVLProcess& operator=(const CVLProcess&) = delete;

  // Starts path with argv and envp (the host's environment when null). false when it
  // cannot be started (also when path cannot be executed); launchError() then says why.
  bool launch(const char* path, char* const* argv, char* const* envp = nullptr);
  int launchError() const { return m_launchError; }

  // Why a wait ended.
  enum class WaitEnd { Status, ChildEnded, Stopped, NoAnswer };
  // Polls (every 100 microseconds at first, then less often, at most every 2 ms) until
  // the record's status leaves "running", the child has ended, stop() returns true (the
  // host asks to stop) or, until answered() returns true once, answerMs have passed.
  WaitEnd waitForStatus(const IPCParams2& record, const std::function<bool()>& stop,
                        const std::function<bool()>& answered, int answerMs);

  // Ends the child: SIGTERM, then SIGKILL when it has not ended within graceMs; reaps it.
  void terminate(int graceMs);

  // Whether the child has ended (reaping it when it has). A child that someone else in
  // the host reaped counts as ended only once it no longer exists.
  bool ended();

  // Waits at most timeoutMs for the child to end and reaps it; true when it is gone.
  bool reap(int timeoutMs);

  int32_t pid = 0;
  int32_t status = 0;  // the wait status once reaped

private:
  bool m_gone = false;
  int m_launchError = 0;
};
