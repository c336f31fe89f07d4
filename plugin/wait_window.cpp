// The wait window.
#include "wait_window.h"

#include <cmath>
#include <memory>

#include <unistd.h>

#include "alerts.h"
#include "ipc/vltrace.h"
#include "vl_process.h"

namespace {

// Owns the controller, which stays null until initializeCocoaDissolve runs.
std::unique_ptr<DissolveController> gDissolveController;

const char kWaitTitle[] = "Varnel Sorbel 3";
const char kWaitText[] = "Varnel Sorbel 3 is open. Finish in its window (OK or CANCEL) to come back here.";

}  // namespace

DissolveController* DissolveController::dissolveController() { return gDissolveController.get(); }

// Keeps bare pointers, so the record and the child must outlive the wait.
void DissolveController::watch(const IPCParams2* record, CVLProcess* child) {
  m_record = record;
  m_child = child;
}

bool DissolveController::checkAliveOnTimerExpery() {
  // Once the run has been found over, later ticks answer without touching the record or the child.
  if (m_modalCode) return true;
  // The child's state first, then the status: a status written just before the child
  // ended is then always seen.
  const bool ended = !m_child || m_child->ended();
  // A missing record counts as not running, just as a missing child counts as ended, so either one
  // alone ends the wait.
  const bool running = m_record && ipcStatus(*m_record) == IPCStatusRunning;
  if (running && !ended) return false;
  m_modalCode = 1;
  return true;
}

int DissolveController::showWindow() {
  // Clears the previous session's result, so one controller can serve several waits.
  m_modalCode = 0;
  const PIWaitCheck check = [](void* self) {
    return static_cast<DissolveController*>(self)->checkAliveOnTimerExpery() ? 1 : 0;
  };
  if (!showWaitWindow(kWaitTitle, kWaitText, kTimerSeconds, check, this)) {
    // With the defaults this is 86400 / 0.1 = 864000 checks; rounding absorbs the inexact 0.1.
    const long limit = std::lround(limitSeconds / kTimerSeconds);
    // Checks before sleeping, so a finished run returns without a pause. Reaching the limit leaves
    // the modal code at 0.
    for (long ticks = 0; !checkAliveOnTimerExpery(); ++ticks) {
      if (ticks >= limit) {
        VLTRACE("VA-DoUI(), still running after the wait's limit (s)", int(limitSeconds));
        break;
      }
      if (sleep)
        sleep(kTimerSeconds);
      else
        usleep(useconds_t(kTimerSeconds * 1e6));
    }
  }
  return 1;
}

int initializeCocoaDissolve() {
  if (!gDissolveController) gDissolveController = std::make_unique<DissolveController>();
  return 0;
}

void orderWindowFrontDissolve() {
  if (DissolveController* c = DissolveController::dissolveController()) c->showWindow();
}

int DoUI() {
  VLTRACE("VA-DoUI()", "begin");
  // Must come first, since orderWindowFrontDissolve does nothing without a controller. An existing
  // one is kept along with what it watches.
  initializeCocoaDissolve();
  orderWindowFrontDissolve();
  VLTRACE("VA-DoUI()", "end");
  return 1;
}
