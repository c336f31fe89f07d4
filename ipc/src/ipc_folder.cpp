// Folder of the shared segments' backing files.
#include "ipc/ipc_folder.h"

#include "ipc/ipc_params.h"

#include <boost/interprocess/exceptions.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <dirent.h>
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

const char kRunOwnerFile[] = "owner";

namespace {

// Start time of a process in clock ticks after boot (field 22 of /proc/PID/stat), or -1
// when there is no such process.
long long processStart(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  const size_t close = line.rfind(')');  // the command name may hold anything
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return -1;
  try {
    return std::stoll(field);
  } catch (...) {
    return -1;
  }
}

// Whether the run that made folder is gone: its owner record names a process that no
// longer runs (or another one under a reused number). A folder without a record is gone
// only when it is older than a minute: a run writes its record right after the folder.
bool runGone(const std::string& folder, const struct stat& st) {
  std::ifstream in(folder + "/" + kRunOwnerFile);
  long pid = 0;
  long long start = 0;
  if (in >> pid >> start) return pid <= 0 || processStart(pid) != start;
  const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
  return age > std::chrono::minutes(1);
}

}  // namespace

void ipcRemoveStaleRunFolders() {
  const std::string base = ipcUserFolder();
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "run.", 4) != 0) continue;
    const std::string path = base + "/" + e->d_name;
    struct stat st;
    // Only real folders of this user; a link or another user's folder is left alone.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    if (runGone(path, st)) ipcRemoveRunFolder(path);
  }
  closedir(dir);
}

std::string ipcCreateRunFolder() {
  ipcPrepareUserFolder();
  ipcRemoveStaleRunFolders();
  std::string path = ipcUserFolder() + "/run.XXXXXX";
  if (!mkdtemp(&path[0])) fail(path, "cannot create", errno);
  // Who owns the folder, so that a later run can tell when it is left over.
  const std::string owner = path + "/" + kRunOwnerFile;
  const int fd = open(owner.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const std::string record = std::to_string(getpid()) + " " + std::to_string(processStart(getpid())) + "\n";
  const bool written = fd >= 0 && write(fd, record.data(), record.size()) == ssize_t(record.size());
  const int err = errno;
  if (fd >= 0) close(fd);
  if (!written) {
    unlink(owner.c_str());
    rmdir(path.c_str());
    fail(path, "cannot create", err);
  }
  return path;
}

void ipcUseRunFolder(const std::string& path) { gRunFolder = path; }

void ipcRemoveRunFolder(const std::string& path) {
  if (path.empty()) return;
  for (const char* name : {IPCNameParam, IPCNameRgb, IPCNameSrcIcc, IPCNameXchgPreset}) {
    ::unlink((path + "/" + name).c_str());
    ::unlink((path + "/" + name + "Info").c_str());
  }
  ::unlink((path + "/" + kRunOwnerFile).c_str());
  ::rmdir(path.c_str());  // only when nothing else was put there
}

std::string ipcFilePath(const std::string& name) { return ipcFolder() + "/" + name; }
