// Parent death, signals and the display, before Qt starts.
#include "run_guard.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

#include "ipc/ipc_folder.h"
#include "ipc/vlipc.h"

const char kNoDisplayText[] = "no display: the editor window needs one (DISPLAY is not set or not usable)";

namespace {

// Paths removed by the signal handler, made before it is installed.
std::vector<std::string>* gChannelFiles = nullptr;
std::string* gRunFolder = nullptr;

extern "C" void endRun(int sig) {
  // Only async-signal-safe calls here.
  if (gChannelFiles)
    for (const std::string& path : *gChannelFiles) unlink(path.c_str());
  if (gRunFolder && !gRunFolder->empty()) rmdir(gRunFolder->c_str());
  signal(sig, SIG_DFL);
  raise(sig);
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool guardSharedMemoryRun() {
  static std::vector<std::string> files;
  static std::string folder;
  files.clear();
  folder.clear();
  // Only a folder of this run is cleaned: the shared user folder may hold other runs' files.
  if (set("VL_IPC_DIR")) {
    for (const char* name : {IPCNameParam, IPCNameRgb, IPCNameSrcIcc, IPCNameXchgPreset}) {
      files.push_back(ipcFilePath(name));
      files.push_back(ipcFilePath(std::string(name) + "Info"));
    }
    folder = ipcFolder();
  }
  gChannelFiles = &files;
  gRunFolder = &folder;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = endRun;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);

  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended before the line above: then nobody waits for this run.
  if (const char* host = std::getenv("VL_HOST_PID")) {
    const long hostPid = std::strtol(host, nullptr, 10);
    if (hostPid > 0 && getppid() != pid_t(hostPid)) {
      std::fprintf(stderr, "varnelsorbel3: the host (process %ld) has ended; nothing to do\n", hostPid);
      return false;
    }
  }
  return true;
}

bool displayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) {
    if (startsWith(platform, "xcb")) return set("DISPLAY");
    if (startsWith(platform, "wayland")) return set("WAYLAND_DISPLAY");
    return true;  // offscreen, minimal, a framebuffer: chosen on purpose
  }
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool prepareDisplay(int argc) {
  if (displayAvailable()) return true;
  bool windowNeeded = true;
  // Kept open to the end of the program: closing it would remove the names before the
  // mode opens them.
  static std::unique_ptr<CVLIPC<IPCParams2>> param;
  if (argc < 2) {
    try {
      param = std::make_unique<CVLIPC<IPCParams2>>(IPCNameParam, 0);
      windowNeeded = param->data->mode != IPCModeSilent && param->data->presetFlag == 0;
    } catch (...) {
      windowNeeded = false;  // the mode reports the missing channel itself
    }
  } else {
    windowNeeded = argc < 4;
  }
  if (!windowNeeded) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
  }
  std::fprintf(stderr, "varnelsorbel3: %s\n", kNoDisplayText);
  if (param) ipcHandBackError(*param->data, kNoDisplayText);
  return false;
}
