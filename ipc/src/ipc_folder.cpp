// Folder of the shared segments' backing files.
#include "ipc/ipc_folder.h"

#include <boost/interprocess/exceptions.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

std::string baseFolder() {
  std::string base = "/tmp";
  for (const char* candidate : {"/tmp", "TMPDIR", "TMP", "TEMP"}) {
    struct stat st;
    if (stat(candidate, &st) == 0) {
      base = absolute(candidate);
      break;
    }
  }
  const char* user = std::getenv("USER");
  return base + "/boost_interprocess_" + (user ? user : "");
}

bool bootTimeKnown() {
  struct sysinfo info;
  return sysinfo(&info) == 0;
}

[[noreturn]] void fail(const std::string& path, const char* what, int err = 0) {
  std::string text = "shared-memory folder " + path + ": " + what;
  if (err) {
    text += ": ";
    text += std::strerror(err);
  }
  throw bip::interprocess_exception(bip::error_info(bip::security_error), text.c_str());
}

}  // namespace

std::string ipcFolder() {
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
  const char* override = std::getenv("VL_IPC_DIR");
  if (override && *override) {
    ipcPreparePrivateFolder(absolute(override));
    return;
  }
  ipcPreparePrivateFolder(baseFolder());
  if (bootTimeKnown()) ipcPreparePrivateFolder(baseFolder() + "/Varnel_IPC");
}

std::string ipcFilePath(const std::string& name) { return ipcFolder() + "/" + name; }
