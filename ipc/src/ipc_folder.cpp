// Folder of the shared segments' backing files.
#include "ipc/ipc_folder.h"

#include "ipc/ipc_params.h"

#include <boost/interprocess/exceptions.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace {

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// The folder a run of this process uses instead of the rule (see ipcUseRunFolder).
std::string gRunFolder;

// $XDG_RUNTIME_DIR when it is set and private: an absolute path to a real folder (not a
// symbolic link) of this user that nobody else may enter.
std::string privateRuntimeFolder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/') return std::string();
  struct stat st;
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return std::string();
  return dir;
}

std::string baseFolder() {
  const std::string runtime = privateRuntimeFolder();
  if (!runtime.empty()) return runtime;
  std::string base = "/tmp";
  for (const char* candidate : {"/tmp", "TMPDIR", "TMP", "TEMP"}) {
    struct stat st;
    if (stat(candidate, &st) == 0) {
      base = absolute(candidate);
      break;
    }
  }
  // Without $USER the numeric user id keeps users apart.
  const char* user = std::getenv("USER");
  return base + "/boost_interprocess_" + (user ? std::string(user) : std::to_string(geteuid()));
}

bool bootTimeKnown() {
  struct sysinfo info;
  return sysinfo(&info) == 0;
}

int gLastFolderError = 0;

[[noreturn]] void fail(const std::string& path, const char* what, int err = 0) {
  gLastFolderError = err;
  std::string text = "shared-memory folder " + path + ": " + what;
  if (err) {
    text += ": ";
    text += std::strerror(err);
  }
  throw bip::interprocess_exception(bip::error_info(bip::security_error), text.c_str());
}

}  // namespace

int ipcLastFolderError() { return gLastFolderError; }

std::string ipcFolder() {
  if (!gRunFolder.empty()) return gRunFolder;
  const char* override = std::getenv("VL_IPC_DIR");
  if (override && *override) return absolute(override);
  std::string folder = baseFolder();
  if (bootTimeKnown()) folder += "/Varnel_IPC";
  return folder;
}

void ipcPreparePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) fail(path, "cannot create", errno);
  // Open without following a link, then check what was opened: a folder of ours.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(path, "not a private folder", errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    fail(path, "cannot inspect", err);
  }
  if (st.st_uid != geteuid()) {
    close(fd);
    fail(path, "owned by another user");
  }
  if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    int err = errno;
    close(fd);
    fail(path, "cannot make private", err);
  }
  close(fd);
}

void ipcPrepareFolder() {
  if (!gRunFolder.empty()) {
    ipcPreparePrivateFolder(gRunFolder);
    return;
  }
  const char* override = std::getenv("VL_IPC_DIR");
  if (override && *override) {
    ipcPreparePrivateFolder(absolute(override));
    return;
  }
  const std::string base = baseFolder();
  // $XDG_RUNTIME_DIR exists and is checked already; the /tmp base is made here.
  if (privateRuntimeFolder().empty()) ipcPreparePrivateFolder(base);
  if (bootTimeKnown()) ipcPreparePrivateFolder(base + "/Varnel_IPC");
}

void ipcPrepareUserFolder() {
  const std::string saved = gRunFolder;
  gRunFolder.clear();
  try {
    ipcPrepareFolder();
  } catch (...) {
    gRunFolder = saved;
    throw;
  }
  gRunFolder = saved;
}

std::string ipcUserFolder() {
  const std::string saved = gRunFolder;
  gRunFolder.clear();
  const std::string folder = ipcFolder();
  gRunFolder = saved;
  return folder;
}

std::string ipcCreateRunFolder() {
  ipcPrepareUserFolder();
  std::string path = ipcUserFolder() + "/run.XXXXXX";
  if (!mkdtemp(&path[0])) fail(path, "cannot create", errno);
  return path;
}

void ipcUseRunFolder(const std::string& path) { gRunFolder = path; }

void ipcRemoveRunFolder(const std::string& path) {
  if (path.empty()) return;
  for (const char* name : {IPCNameParam, IPCNameRgb, IPCNameSrcIcc, IPCNameXchgPreset}) {
    ::unlink((path + "/" + name).c_str());
    ::unlink((path + "/" + name + "Info").c_str());
  }
  ::rmdir(path.c_str());  // only when nothing else was put there
}

std::string ipcFilePath(const std::string& name) { return ipcFolder() + "/" + name; }
