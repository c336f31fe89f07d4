// What the application does before Qt starts so that a run never waits for nobody:
// the shared-memory run ends with its host, cleans its channel on a signal, and a run
// without a display either renders offscreen (nobody needs a window) or ends at once
// saying so.
#pragma once

#include <string>

// Shared-memory mode: the application gets SIGTERM when its parent ends (and ends at
// once when the host named in $VL_HOST_PID is already gone: returns false). SIGTERM,
// SIGINT and SIGHUP remove the run's channel files and folder when the plug-in handed
// one over in $VL_IPC_DIR, then end the program with the signal's usual status.
bool guardSharedMemoryRun();

// Whether Qt's platform (from $QT_QPA_PLATFORM, else the desktop's variables) has a
// display that opens (the X server or Wayland compositor takes a connection); the
// offscreen and minimal platforms count as one. Otherwise why says "no display: cannot
// open :999" or "no display: DISPLAY is not set".
bool displayAvailable(std::string* why = nullptr);

// Without a display: a run that shows no window (shared-memory mode 0 or with an
// exchange preset, file mode with a preset argument) is switched to the offscreen
// platform and goes on (true); a run that needs a window hands back status 2 with
// "no display: ..." in the shared-memory mode (or, without a channel, writes that line
// to standard error) and returns false.
bool prepareDisplay(int argc);

// Qt wants a private runtime folder in $XDG_RUNTIME_DIR and complains on standard error
// when there is none: without one, the run's channel folder ($VL_IPC_DIR) is used, else
// a private "runtime-$USER" folder in the temporary folder.
void prepareRuntimeFolder();
