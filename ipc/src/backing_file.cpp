// Backing files of the shared segments.
#include "ipc/vlipc.h"

#include <boost/interprocess/exceptions.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace {

[[noreturn]] void failErrno(int err) { throw bip::interprocess_exception(bip::error_info(err)); }

[[noreturn]] void failText(const std::string& path, const char* what) {
  std::string text = path + ": " + what;
  throw bip::interprocess_exception(bip::error_info(bip::security_error), text.c_str());
}

}  // namespace

std::unique_ptr<IPCBackingFile> IPCBackingFile::create(const std::string& path) {
  // O_EXCL makes an existing name, even a dangling link, fail with EEXIST, so a stale file must be
  // removed before this call.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) failErrno(errno);
  // From here the object owns the descriptor, so a throw below closes it.
  std::unique_ptr<IPCBackingFile> file(new IPCBackingFile(path, fd));
  // The umask may have removed the owner's bits; the peer must open it read-write.
  if (fchmod(fd, 0600) != 0) failErrno(errno);
  return file;
}

std::unique_ptr<IPCBackingFile> IPCBackingFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) failErrno(errno);
  std::unique_ptr<IPCBackingFile> file(new IPCBackingFile(path, fd));
  struct stat st;
  // The checks look at the opened descriptor, not the path, so renaming or replacing the file
  // meanwhile cannot change what they judge.
  if (fstat(fd, &st) != 0) failErrno(errno);
  if (!S_ISREG(st.st_mode)) failText(path, "not a regular file");
  if (st.st_uid != geteuid()) failText(path, "owned by another user");
  return file;
}

// Closing neither unlinks the name nor ends existing mappings; removeName does the unlinking.
IPCBackingFile::~IPCBackingFile() { ::close(m_fd); }

std::uint64_t IPCBackingFile::size() const {
  struct stat st;
  if (fstat(m_fd, &st) != 0) failErrno(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

int IPCBackingFile::resize(std::uint64_t bytes) {
  // off_t is signed: a larger count would turn negative in the casts below.
  if (bytes > std::uint64_t(INT64_MAX)) return EFBIG;
  // Beyond the file size limit the system would end the process with SIGXFSZ.
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes > limit.rlim_cur) return EFBIG;
  if (ftruncate(m_fd, static_cast<off_t>(bytes)) != 0) return errno;
  // posix_fallocate rejects a length of 0 with EINVAL, and there is nothing to reserve.
  if (bytes == 0) return 0;
  // Returns its error instead of setting errno. It never shortens a file, which is why ftruncate
  // sets the exact length first.
  int err = posix_fallocate(m_fd, 0, static_cast<off_t>(bytes));
  // A file system without reservation still has the file at its length.
  return (err == EOPNOTSUPP || err == EINVAL) ? 0 : err;
}

void IPCBackingFile::removeName() const {
  struct stat mine, named;
  // lstat examines a link itself, so a link put at the path never matches our file.
  if (fstat(m_fd, &mine) != 0 || lstat(m_path.c_str(), &named) != 0) return;
  if (mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) ::unlink(m_path.c_str());
}

bip::mapping_handle_t IPCBackingFile::get_mapping_handle() const {
  return bip::ipcdetail::mapping_handle_from_file_handle(m_fd);
}
