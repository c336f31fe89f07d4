#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vl {

namespace {

const char kTempMark[] = ".tmp-";
const int kSuffixLength = 6;  // as mkostemp's XXXXXX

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

// "dir/.NAME.tmp-PID-" for the target path.
std::string temporaryStem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + kTempMark + std::to_string(::getpid()) + "-";
}

// A name for an unnamed temporary to be linked to: the stem and six letters or digits.
std::string freshName(const std::string& stem) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned long> counter{0};
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long v = (static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(now.tv_sec) << 20)) +
                    counter.fetch_add(0x9E3779B9ul);
  std::string name = stem;
  for (int i = 0; i < kSuffixLength; ++i, v /= 62) name += kLetters[v % 62];
  return name;
}

// The writer's process of a temporary named by this kind, or 0 for any other name.
pid_t ownerOf(const char* name) {
  if (name[0] != '.') return 0;
  const char* mark = std::strstr(name + 1, kTempMark);
  if (!mark) return 0;
  for (const char* next; (next = std::strstr(mark + 1, kTempMark)) != nullptr;) mark = next;
  const char* p = mark + sizeof kTempMark - 1;
  long pid = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    pid = pid * 10 + (*p - '0');
    if (pid > INT_MAX) return 0;
  }
  if (p == digits || *p != '-' || std::strlen(p + 1) != size_t(kSuffixLength)) return 0;
  for (++p; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return 0;
  return pid_t(pid);
}

bool processEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The permissions of the file a write replaces, or those a new file of the user gets.
mode_t modeFor(const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The file a write to path goes to: path, or the file a symbolic link there names.
bool resolve(const std::string& path, AtomicFile::Links links, std::string* target, int* err) {
  struct stat st;
  if (links == AtomicFile::Links::Replace || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    *target = path;
    return true;
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) {
    *err = errno;
    return false;
  }
  *target = real;
  std::free(real);
  return true;
}

}  // namespace

void setAtomicFileFault(std::function<int(AtomicStep, const std::string&)> fault) { faultHook() = std::move(fault); }

void removeStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const pid_t pid = ownerOf(e->d_name);
    if (pid > 0 && pid != ::getpid() && processEnded(pid)) ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

AtomicFile::AtomicFile(std::string path, Links links) : m_path(std::move(path)), m_links(links) {}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int err) {
  m_errno = err;
  m_error = std::strerror(err);
  discard();
  return false;
}

void AtomicFile::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
  m_finished = false;
}

bool AtomicFile::open() {
  discard();
  m_error.clear();
  m_errno = 0;
  m_replaced = false;
  int err = 0;
  if (!resolve(m_path, m_links, &m_target, &err)) return fail(err);
  const std::string folder = folderOf(m_target);
  removeStaleTemporaries(folder);
  if ((err = injected(AtomicStep::Create, m_path)) != 0) return fail(err);
  const mode_t mode = modeFor(m_target);
  if (injected(AtomicStep::Unnamed, m_path) == 0) {
    m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // A file system (or kernel) without unnamed files says so in one of these ways.
    if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
  }
  if (m_fd < 0) {
    std::string temp = temporaryStem(m_target) + std::string(kSuffixLength, 'X');
    m_fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (m_fd < 0) return fail(errno);
    m_temp = temp;
  }
  ::fchmod(m_fd, mode);
  return true;
}

bool AtomicFile::write(const void* data, size_t size) {
  if (m_fd < 0) return fail(EBADF);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (const int err = injected(AtomicStep::Write, m_path)) return fail(err);
    const ssize_t n = ::write(m_fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return fail(EIO);
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

bool AtomicFile::finish() {
  if (m_fd < 0) return fail(EBADF);
  int err = injected(AtomicStep::Sync, m_path);
  if (err == 0 && ::fsync(m_fd) != 0) err = errno;
  if (err != 0) return fail(err);
  m_finished = true;
  return true;
}

bool AtomicFile::prepare(const void* data, size_t size) { return open() && write(data, size) && finish(); }

bool AtomicFile::commit() { return commitTo(m_path, true); }

bool AtomicFile::linkUnnamed(const std::string& name, int* err) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd);
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  *err = errno;
  // Without /proc the descriptor itself is linked (which needs the right to).
  if (*err == ENOENT && ::linkat(m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  return false;
}

bool AtomicFile::commitTo(const std::string& path, bool replace) {
  if (!m_finished) {
    if (m_error.empty()) {
      m_errno = EINVAL;
      m_error = std::strerror(EINVAL);
    }
    return false;
  }
  std::string target;
  int err = 0;
  if (path == m_path) target = m_target;
  else if (!resolve(path, m_links, &target, &err)) return fail(err);
  // A name that is taken (when nothing may be replaced) or on another file system: the
  // temporary stays, for another name or a copy.
  const auto refuse = [this](int e) {
    if (e != EEXIST && e != EXDEV) return fail(e);
    m_errno = e;
    m_error = std::strerror(e);
    return false;
  };
  // The close is checked before the target changes. An unnamed temporary keeps its
  // descriptor until it has a name.
  const auto closeFile = [this](int* e) {
    if ((*e = injected(AtomicStep::Close, m_path)) != 0) return false;
    const int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0 && errno != EINTR) *e = errno;
    return *e == 0;
  };
  if (m_temp.empty()) {
    if ((err = injected(AtomicStep::Link, m_path)) != 0) return fail(err);
    if (!replace) {
      // Straight to its name, which a link never takes from another file.
      if (!linkUnnamed(target, &err)) return refuse(err);
      if (!closeFile(&err)) {
        ::unlink(target.c_str());
        return fail(err);
      }
      m_replaced = true;
    } else {
      const std::string stem = temporaryStem(target);
      for (int tries = 0;; ++tries) {
        const std::string name = freshName(stem);
        if (linkUnnamed(name, &err)) {
          m_temp = name;
          break;
        }
        if (err != EEXIST || tries == 100) return refuse(err == EEXIST ? EIO : err);
      }
    }
  }
  if (!m_replaced) {
    if (m_fd >= 0 && !closeFile(&err)) return fail(err);
    if ((err = injected(AtomicStep::Rename, m_path)) != 0) return fail(err);
    int rc = replace ? ::rename(m_temp.c_str(), target.c_str())
                     : ::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && !replace && errno == EINVAL) {  // a file system without the no-replace rename
      rc = ::link(m_temp.c_str(), target.c_str());
      if (rc == 0) ::unlink(m_temp.c_str());
    }
    if (rc != 0) return refuse(errno);
    m_temp.clear();
    m_replaced = true;
  }
  m_finished = false;
  // The new name itself must survive a power loss.
  if ((err = injected(AtomicStep::SyncFolder, m_path)) != 0) return fail(err);
  const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
