// Parent death, signals and the display, before Qt starts.
#include "run_guard.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ipc/ipc_folder.h"
#include "ipc/vlipc.h"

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
    files.push_back(ipcFilePath(kRunOwnerFile));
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

namespace {

// Whether the X server named by $DISPLAY accepts a connection, asked through the XCB
// library Qt's own platform uses (loaded here only for the question). Without the
// library, a set DISPLAY counts.
bool xDisplayOpens(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    *why = "DISPLAY is not set";
    return false;
  }
  void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!xcb) return true;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool opens = true;
  if (connect && hasError && disconnect) {
    void* c = connect(name, nullptr);
    opens = c && hasError(c) == 0;
    if (c) disconnect(c);
  }
  dlclose(xcb);
  if (!opens) *why = std::string("cannot open ") + name;
  return opens;
}

// Whether the Wayland compositor's socket ($WAYLAND_DISPLAY, relative to
// $XDG_RUNTIME_DIR) takes a connection.
bool waylandDisplayOpens(std::string* why) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) {
    *why = "WAYLAND_DISPLAY is not set";
    return false;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string path = name[0] == '/' ? std::string(name) : std::string(runtime ? runtime : "") + "/" + name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  bool opens = false;
  if (path.size() < sizeof addr.sun_path) {
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    opens = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
  }
  if (!opens) *why = std::string("cannot open the Wayland display ") + name;
  return opens;
}

}  // namespace

bool displayAvailable(std::string* why) {
  std::string reason;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  bool opens;
  if (platform && *platform) {
    if (startsWith(platform, "xcb")) opens = xDisplayOpens(&reason);
    else if (startsWith(platform, "wayland")) opens = waylandDisplayOpens(&reason);
    else opens = true;  // offscreen, minimal, a framebuffer: chosen on purpose
  } else {
    std::string waylandWhy;
    opens = (set("WAYLAND_DISPLAY") && waylandDisplayOpens(&waylandWhy)) || xDisplayOpens(&reason);
    if (!opens && !set("DISPLAY") && set("WAYLAND_DISPLAY")) reason = waylandWhy;
  }
  if (!opens && why) *why = "no display: " + reason;
  return opens;
}

bool prepareDisplay(int argc) {
  std::string why;
  if (displayAvailable(&why)) return true;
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
  // The plug-in names the cause to its host; only a run without a channel says it here.
  if (param) ipcHandBackError(*param->data, why.c_str());
  else std::fprintf(stderr, "varnelsorbel3: %s\n", why.c_str());
  return false;
}

namespace {

// An existing folder of this user, made private (0700) if it was not.
bool ownPrivateFolder(const std::string& path) {
  struct stat st;
  if (path.empty() || path[0] != '/' || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != geteuid())
    return false;
  return (st.st_mode & 0777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

}  // namespace

void prepareRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && runtime[0] == '/' && lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 0777) == 0700)
    return;
  // The run's own channel folder is private and goes with the run.
  if (set("VL_IPC_DIR") && ownPrivateFolder(ipcFolder())) {
    setenv("XDG_RUNTIME_DIR", ipcFolder().c_str(), 1);
    return;
  }
  // Where Qt would fall back to, made here so that it need not say so.
  const char* tmp = std::getenv("TMPDIR");
  const char* user = std::getenv("USER");
  const std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/runtime-" +
                             (user && *user ? std::string(user) : std::to_string(geteuid()));
  mkdir(folder.c_str(), 0700);
  if (ownPrivateFolder(folder)) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}
