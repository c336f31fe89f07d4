// CVLIPC: create, open and remove one pair of shared segments.
#include "ipc/vlipc.h"

#include "ipc/ipc_folder.h"
#include "ipc/vltrace.h"

#include <boost/interprocess/exceptions.hpp>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace bip = boost::interprocess;

namespace {

// Manages a pair of files mapped as shared memory: one holds the elements and a run of guard
// bytes, the other the element count and a lock. A nonzero count in the constructor creates the
// pair, while zero opens an existing one and takes the count from it. The creator publishes the
// count as its last step, and an opener that reads zero gives up with a not-ready code. Names must
// be plain file names, without a slash and not "." or "..", because they are turned into file
// paths.
bool usableName(const char* name) {
  return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

template <typename T>
constexpr std::uint64_t maxCount() {
  // The largest count whose bytes plus the guard still fit into 64 bits. Sizes computed from a
  // count within this limit cannot wrap round.
  return (std::numeric_limits<std::uint64_t>::max() - IPCGuardSize) / sizeof(T);
}

// Error number of the latest creation that reached the sizing step, 0 if that step and the mapping
// succeeded. It is shared by all element types.
int gLastSizeError = 0;

[[noreturn]] void openInvalid(const char* why) {
  VLTRACE("VA-OpenSharedMem(), exception CVLIPC_SHM_INVALID", why);
  throw CVLIPC_SHM_INVALID;
}

}  // namespace

int ipcLastSizeError() { return gLastSizeError; }

template <typename T>
CVLIPC<T>::CVLIPC(const char* name_, unsigned long count_)
    : name(name_),
      infoName(nullptr),
      infoNameText(std::string(name_ ? name_ : "") + "Info"),
      count(count_),
      data(nullptr),
      info(nullptr) {
  // Points into the member string, which must therefore stay unchanged. The name "job" gives
  // "jobInfo".
  infoName = infoNameText.c_str();
  if (count) {
    createSharedMem();
  } else {
    openSharedMem();
  }
}

template <typename T>
CVLIPC<T>::~CVLIPC() {
  // Unmaps both regions before the names are removed. This runs for an object that opened the pair
  // as well as for its creator.
  dataRegion.reset();
  infoRegion.reset();
  if (dataObject) dataObject->removeName();
  if (infoObject) infoObject->removeName();
}

template <typename T>
void CVLIPC<T>::createSharedMem() {
  // Whatever goes wrong below removes what this call created.
  struct Undo {
    CVLIPC* self;
    bool armed = true;
    // A constructor that throws never gets its own destructor run, so this one does the cleaning
    // up. It stays armed until the count has been published.
    ~Undo() {
      if (!armed) return;
      self->dataRegion.reset();
      self->infoRegion.reset();
      if (self->dataObject) self->dataObject->removeName();
      if (self->infoObject) self->infoObject->removeName();
      self->dataObject.reset();
      self->infoObject.reset();
      self->data = nullptr;
      self->info = nullptr;
    }
  } undo{this};

  try {
    if (!usableName(name)) {
      throw bip::interprocess_exception(bip::error_info(bip::invalid_argument), "unusable segment name");
    }
    ipcPrepareFolder();
    const std::string dataPath = ipcFilePath(name);
    const std::string infoPath = ipcFilePath(infoName);
    // Files left by an earlier run never survive.
    ::unlink(dataPath.c_str());
    ::unlink(infoPath.c_str());
    infoObject = IPCBackingFile::create(infoPath);
    dataObject = IPCBackingFile::create(dataPath);
  } catch (const std::exception& e) {
    VLTRACE("VA-createSharedMem(), CVLIPC_NEWALLOC_FAILURE", e.what());
    throw CVLIPC_NEWALLOC_FAILURE;
  }

  // A count too large to express in bytes is treated like a file that is too big, and no resize is
  // tried. The first error stops the later steps.
  int err = count > maxCount<T>() ? EFBIG : 0;
  if (!err) err = infoObject->resize(sizeof(IPCInfoBlock));
  if (!err) err = dataObject->resize(std::uint64_t(count) * sizeof(T) + IPCGuardSize);
  gLastSizeError = err;
  if (err == ENOSPC || err == ENOMEM || err == EFBIG) {
    VLTRACE("VA-createSharedMem(), exception", "CVLIPC_MEMALLOC_FAILURE");
    throw CVLIPC_MEMALLOC_FAILURE;
  }
  // Errors other than lack of room keep their native code and leave as a Boost exception, not as a
  // CVLIPC code.
  if (err) throw bip::interprocess_exception(bip::error_info(err));

  try {
    infoRegion.reset(new bip::mapped_region(*infoObject, bip::read_write));
    dataRegion.reset(new bip::mapped_region(*dataObject, bip::read_write));
  } catch (const bip::interprocess_exception& e) {
    // No address space for the mapping is a lack of memory like any other.
    if (e.get_native_error() != ENOMEM) throw;
    gLastSizeError = ENOMEM;
    VLTRACE("VA-createSharedMem(), exception", "CVLIPC_MEMALLOC_FAILURE");
    throw CVLIPC_MEMALLOC_FAILURE;
  }
  data = static_cast<T*>(dataRegion->get_address());
  // The guard starts right behind the last element: for 100 elements of one byte, at offset 100.
  // guardIntact looks there for writes past the end.
  std::memset(reinterpret_cast<unsigned char*>(data) + count * sizeof(T), IPCGuardByte, IPCGuardSize);

  info = new (infoRegion->get_address()) IPCInfoBlock();
  info->elementCount = 0;
  // The count is published last: an opener that sees it sees a finished pair.
  __atomic_store_n(&info->elementCount, std::uint64_t(count), __ATOMIC_RELEASE);
  undo.armed = false;
}

template <typename T>
void CVLIPC<T>::openSharedMem() {
  if (infoObject) return;

  // Held in locals until every check has passed. A throw on the way closes them and leaves the
  // members unset.
  std::unique_ptr<IPCBackingFile> infoFile, dataFile;
  try {
    if (!usableName(name)) {
      throw bip::interprocess_exception(bip::error_info(bip::invalid_argument), "unusable segment name");
    }
    ipcPrepareFolder();
    infoFile = IPCBackingFile::open(ipcFilePath(infoName));
    dataFile = IPCBackingFile::open(ipcFilePath(name));
  } catch (const bip::interprocess_exception& e) {
    VLTRACE("VA-OpenSharedMem(), exception CVLIPC_SHM_OPEN_NOT_READY", e.what());
    throw CVLIPC_SHM_OPEN_NOT_READY;
  } catch (...) {
    VLTRACE("VA-OpenSharedMem(), exception", "CVLIPC_SHM_OPEN_NOT_READY");
    throw CVLIPC_SHM_OPEN_NOT_READY;
  }

  // Nothing read from the files is trusted before it is checked against their sizes.
  if (infoFile->size() != sizeof(IPCInfoBlock)) openInvalid("control segment has the wrong size");
  std::unique_ptr<bip::mapped_region> infoMap(new bip::mapped_region(*infoFile, bip::read_write));
  auto* block = static_cast<IPCInfoBlock*>(infoMap->get_address());
  // Acquire pairs with the release store in createSharedMem: a nonzero count means the guard and
  // the control block are already written.
  const std::uint64_t n = __atomic_load_n(&block->elementCount, __ATOMIC_ACQUIRE);
  if (n == 0) {
    VLTRACE("VA-OpenSharedMem(), exception CVLIPC_SHM_OPEN_NOT_READY", "pair still being set up");
    throw CVLIPC_SHM_OPEN_NOT_READY;
  }
  // The limit is tested before the multiplication, since a wrapped product could match a small
  // file. The unsigned long test keeps the later narrowing of n exact.
  if (n > maxCount<T>() || n > std::numeric_limits<unsigned long>::max() ||
      dataFile->size() != n * sizeof(T) + IPCGuardSize) {
    openInvalid("data segment size does not match its element count");
  }
  std::unique_ptr<bip::mapped_region> dataMap(new bip::mapped_region(*dataFile, bip::read_write));

  infoObject = std::move(infoFile);
  dataObject = std::move(dataFile);
  infoRegion = std::move(infoMap);
  dataRegion = std::move(dataMap);
  info = block;
  data = static_cast<T*>(dataRegion->get_address());
  count = static_cast<unsigned long>(n);
}

template <typename T>
int CVLIPC<T>::unlock() {
  if (!info) return CVLIPC_NO_INFO;
  try {
    // The lock throws when the caller does not hold it; here that becomes a return code.
    info->lock.unlock();
  } catch (...) {
    return CVLIPC_UNLOCK_FAILURE;
  }
  return 0;
}

template <typename T>
bool CVLIPC<T>::guardIntact() const {
  if (!data) return false;
  const unsigned char* guard = reinterpret_cast<const unsigned char*>(data) + count * sizeof(T);
  for (int i = 0; i < IPCGuardSize; ++i) {
    if (guard[i] != IPCGuardByte) return false;
  }
  return true;
}

// The templates are defined in this source file, so a further element type needs its own line here
// to link.
template class CVLIPC<IPCParams2>;
template class CVLIPC<unsigned char>;
template class CVLIPC<char>;
