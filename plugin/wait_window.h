// The wait window: a modal window saying that the editor is open, which closes by itself
// once the run is over, that is once the parameter record's status has left "running" or
// the editing application has ended (a non-blocking wait). It rests on the plug-in's alert
// layer: the host shows it through its wait handler and calls the window's check every
// 0.1 s; with a host that has no wait handler the plug-in waits plainly, sleeping 0.1 s
// between the same checks, for at most limitSeconds. No run shows it (DoUI has no caller);
// a run may show it instead of blocking silently.
#pragma once

#include <functional>

#include "ipc/ipc_params.h"

class CVLProcess;

class DissolveController {
public:
  static constexpr double kTimerSeconds = 0.1;
  static constexpr double kPlainWaitLimitSeconds = 24 * 3600.0;

  // The one instance, made by initializeCocoaDissolve (null before).
  static DissolveController* dissolveController();

  // What the window watches (not owned); with neither, the run counts as over.
  void watch(const IPCParams2* record, CVLProcess* child);
  // Shows the window modally until the run is over: through the host's window, else by
  // the plain wait. Returns 1.
  int showWindow();
  // The timer's tick: false while the status is still "running" and the child has not
  // ended; true once either says the run is over (the modal session then ends, code 1).
  bool checkAliveOnTimerExpery();
  // 1 once a check ended the session, 0 before.
  int modalCode() const { return m_modalCode; }

  // The plain wait's pause between checks (usleep by default) and its bound, counted in
  // checks of kTimerSeconds rather than read from a clock.
  std::function<void(double seconds)> sleep;
  double limitSeconds = kPlainWaitLimitSeconds;

private:
  const IPCParams2* m_record = nullptr;
  CVLProcess* m_child = nullptr;
  int m_modalCode = 0;
};

// Makes the controller when there is none; returns 0.
int initializeCocoaDissolve();
// The controller's showWindow.
void orderWindowFrontDissolve();
// Shows the wait window and returns 1 when it closes.
int DoUI();
