// What the application does before Qt starts so that a run never waits for nobody:
// the shared-memory run ends with its host, cleans its channel on a signal, and a run
// without a display either renders offscreen (nobody needs a window) or ends at once
// saying so.
#pragma once

// Shared-memory mode: the application gets SIGTERM when its parent ends (and ends at
// once when the host named in $VL_HOST_PID is already gone: returns false). SIGTERM,
// SIGINT and SIGHUP remove the run's channel files and folder when the plug-in handed
// one over in $VL_IPC_DIR, then end the program with the signal's usual status.
bool guardSharedMemoryRun();

// Whether Qt's platform (from $QT_QPA_PLATFORM, else the desktop's variables) has a
// display to show windows on; the offscreen and minimal platforms count as one.
bool displayAvailable();

// Without a display: a run that shows no window (shared-memory mode 0 or with an
// exchange preset, file mode with a preset argument) is switched to the offscreen
// platform and goes on (true); a run that needs a window writes one line to standard
// error, hands back status 2 with "no display: ..." in the shared-memory mode, and
// returns false.
bool prepareDisplay(int argc);

// The text handed back when there is no display.
extern const char kNoDisplayText[];
