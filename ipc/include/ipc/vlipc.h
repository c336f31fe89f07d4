// CVLIPC: one named pair of shared segments between the plug-in and the application.
// The data segment holds count elements of T followed by 16 guard bytes of value 8; the
// control segment (the name + "Info", 32 bytes) holds the element count and a
// process-shared recursive lock. Backing files lie in a private folder (see ipc_folder.h).
//
// The creator (count > 0) removes any stale pair first, then creates, sizes, maps and
// initialises both; the opener (count 0) maps an existing pair after checking that the
// files are the sizes the control block claims. Whichever side destroys its channel first
// removes both names; the other side's mappings stay valid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

#include <boost/interprocess/mapped_region.hpp>

#include "ipc/ipc_params.h"

// Integers the channel throws.
constexpr int CVLIPC_MEMALLOC_FAILURE = -1000;    // no memory or space to size a segment
constexpr int CVLIPC_SHM_OPEN_NOT_READY = -1004;  // the pair does not exist (yet)
constexpr int CVLIPC_SHM_INVALID = -1005;         // the pair exists but its files or block are damaged
constexpr int CVLIPC_NEWALLOC_FAILURE = -1006;    // the pair could not be created
// Why the last create of this process could not size its segments: ENOSPC (the folder's
// disk or memory file system is full), ENOMEM, EFBIG (beyond the file size limit), or 0.
int ipcLastSizeError();
// Results of CVLIPC::unlock.
constexpr int CVLIPC_NO_INFO = -1001;
constexpr int CVLIPC_UNLOCK_FAILURE = -1002;

// The lock of a control block: a process-shared recursive lock of 24 bytes, changed only
// by atomic operations. try_lock never waits: it succeeds when the lock is free or already
// held by the calling thread of this process (the recursion count goes up). unlock
// releases one level and refuses (throws boost::interprocess::interprocess_exception)
// when the caller does not own the lock, instead of corrupting it.
class IPCRecursiveLock {
public:
  IPCRecursiveLock() = default;
  IPCRecursiveLock(const IPCRecursiveLock&) = delete;
  IPCRecursiveLock& operator=(const IPCRecursiveLock&) = delete;

  bool try_lock();
  void unlock();

  // True when the calling thread of this process holds the lock.
  bool ownedByCaller() const;
  // Owner process id, 0 when free, and the recursion count (for traces and tests).
  pid_t ownerProcess() const;
  unsigned recursionCount() const;

private:
  std::uint32_t m_word = 0;         // 0 free, 1 held; changed by compare-and-swap
  std::uint32_t m_count = 0;        // how often the owner holds it
  std::int32_t m_ownerPid = 0;      // 0 when free
  std::uint32_t m_pad = 0;
  std::uint64_t m_ownerThread = 0;  // 0 (no thread) when free
};

// Byte offsets of the lock's fields, which both processes read.
constexpr std::size_t IPCLockWordOffset = 0;
constexpr std::size_t IPCLockCountOffset = 4;
constexpr std::size_t IPCLockOwnerPidOffset = 8;
constexpr std::size_t IPCLockOwnerThreadOffset = 16;
static_assert(sizeof(IPCRecursiveLock) == 24, "lock layout");

// The control segment.
struct IPCInfoBlock {
  std::uint64_t elementCount;  // 0 while the creator sets the pair up, then the count
  IPCRecursiveLock lock;
};
static_assert(offsetof(IPCInfoBlock, elementCount) == 0, "IPCInfoBlock layout");
static_assert(offsetof(IPCInfoBlock, lock) == 8, "IPCInfoBlock layout");
static_assert(sizeof(IPCInfoBlock) == 32, "IPCInfoBlock layout");

// A backing file opened without following symbolic links, usable as the source of a
// boost::interprocess::mapped_region. Owns its descriptor.
class IPCBackingFile {
public:
  // Creates path exclusively with mode 0600; throws interprocess_exception on failure.
  static std::unique_ptr<IPCBackingFile> create(const std::string& path);
  // Opens an existing regular file owned by this user; throws interprocess_exception.
  static std::unique_ptr<IPCBackingFile> open(const std::string& path);
  ~IPCBackingFile();
  IPCBackingFile(const IPCBackingFile&) = delete;
  IPCBackingFile& operator=(const IPCBackingFile&) = delete;

  const std::string& path() const { return m_path; }
  int fd() const { return m_fd; }
  std::uint64_t size() const;  // current length in bytes
  // Sets the length, reserving the space so that a full disk shows here and not as a
  // fault when the mapping is written. Returns 0 or an errno value.
  int resize(std::uint64_t bytes);
  // Unlinks the path when it still names this file (a later run may have replaced it).
  void removeName() const;

  // For boost::interprocess::mapped_region.
  boost::interprocess::mapping_handle_t get_mapping_handle() const;
  boost::interprocess::mode_t get_mode() const { return boost::interprocess::read_write; }

private:
  IPCBackingFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  std::string m_path;
  int m_fd;
};

template <typename T>
class CVLIPC {
public:
  // count > 0 creates the pair with count elements; count 0 opens an existing pair.
  // Throws one of the CVLIPC_* integers or the shared-memory library's error.
  CVLIPC(const char* name, unsigned long count);
  ~CVLIPC();
  CVLIPC(const CVLIPC&) = delete;
  CVLIPC& operator=(const CVLIPC&) = delete;

  void createSharedMem();
  void openSharedMem();  // does nothing when the pair is already open

  // Releases one level of the lock: 0, CVLIPC_NO_INFO without a control block,
  // CVLIPC_UNLOCK_FAILURE when the caller does not hold it.
  int unlock();

  // The 16 bytes after the data are all 8.
  bool guardIntact() const;

  const char* name;
  const char* infoName;
  std::string infoNameText;
  unsigned long count;
  T* data;
  IPCInfoBlock* info;
  std::unique_ptr<IPCBackingFile> infoObject, dataObject;
  std::unique_ptr<boost::interprocess::mapped_region> infoRegion, dataRegion;
};

extern template class CVLIPC<IPCParams2>;
extern template class CVLIPC<unsigned char>;
extern template class CVLIPC<char>;
