#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vl {

namespace {

std::function<int(AtomicStep, const std::string&)>& faultHook() {
  static std::function<int(AtomicStep, const std::string&)> hook;
  return hook;
}

// The errno a test injects for this step, or 0.
int injected(AtomicStep step, const std::string& path) {
  const auto& hook = faultHook();
  return hook ? hook(step, path) : 0;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const char* data, size_t size, const std::string& path, int* err) {
  while (size > 0) {
    if ((*err = injected(AtomicStep::Write, path)) != 0) return false;
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (n == 0) {
      *err = EIO;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

void setAtomicFileFault(std::function<int(AtomicStep, const std::string&)> fault) { faultHook() = std::move(fault); }

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)) {}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int err) {
  m_error = std::strerror(err);
  discard();
  return false;
}

void AtomicFile::discard() {
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
}

bool AtomicFile::prepare(const void* data, size_t size) {
  discard();
  m_error.clear();
  m_replaced = false;
  const size_t slash = m_path.find_last_of('/');
  std::string temp = (slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1)) + "." +
                     (slash == std::string::npos ? m_path : m_path.substr(slash + 1)) + ".XXXXXX";
  int err = injected(AtomicStep::Create, m_path);
  if (err != 0) return fail(err);
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return fail(errno);
  m_temp = temp;
  // The permissions of the file it replaces, or those a new file of the user gets.
  struct stat st;
  mode_t mode;
  if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  if (!writeAll(fd, static_cast<const char*>(data), size, m_path, &err)) {
    ::close(fd);
    return fail(err);
  }
  err = injected(AtomicStep::Sync, m_path);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err == 0) err = injected(AtomicStep::Close, m_path);
  if (err != 0) {
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  return true;
}

bool AtomicFile::commit() {
  if (m_temp.empty()) {
    if (m_error.empty()) m_error = std::strerror(EINVAL);
    return false;
  }
  int err = injected(AtomicStep::Rename, m_path);
  if (err != 0 || ::rename(m_temp.c_str(), m_path.c_str()) != 0) return fail(err != 0 ? err : errno);
  m_temp.clear();
  m_replaced = true;
  // The new name itself must survive a power loss.
  if ((err = injected(AtomicStep::SyncFolder, m_path)) != 0) return fail(err);
  const int dir = ::open(folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(errno);
  const bool synced = ::fsync(dir) == 0;
  err = errno;
  ::close(dir);
  if (!synced && err != EINVAL) return fail(err);  // EINVAL: a folder that cannot be synced
  return true;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error) {
  AtomicFile file(path);
  const bool ok = file.prepare(data, size) && file.commit();
  if (!ok && error) *error = file.error();
  return ok;
}

}  // namespace vl
