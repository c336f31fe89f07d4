// The editing application as a child process of the host: started with posix_spawn (the
// host may be multi-threaded, so nothing runs between fork and exec), watched while the
// plug-in waits, and reaped once it has ended.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "ipc/ipc_params.h"

class CVLProcess {
public:
  CVLProcess() = default;
  // Reaps the child when it has ended or ends within a short grace time.
  ~CVLProcess();
  CVLProcess(const CVLProcess&) = delete;
  CVLProcess& operator=(const CVLProcess&) = delete;

  // Starts path with argv and the host's environment. false when it cannot be started
  // (also when path cannot be executed).
  bool launch(const char* path, char* const* argv);

  // Polls every 100 microseconds until the record's status leaves "running" or the child
  // has ended; returns the status then read.
  std::uint8_t waitForStatus(const IPCParams2& record);

  // Whether the child has ended (reaping it when it has). A child that someone else in
  // the host reaped counts as ended only once it no longer exists.
  bool ended();

  // Waits at most timeoutMs for the child to end and reaps it; true when it is gone.
  bool reap(int timeoutMs);

  int32_t pid = 0;
  int32_t status = 0;  // the wait status once reaped

private:
  bool m_gone = false;
};
