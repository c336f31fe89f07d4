// The recursive lock of a control block.
#include "ipc/vlipc.h"

#include <boost/interprocess/exceptions.hpp>

#include <pthread.h>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace {

template <typename V>
V readField(const void* lock, std::size_t offset) {
  return *reinterpret_cast<const volatile V*>(static_cast<const unsigned char*>(lock) + offset);
}

}  // namespace

bool IPCRecursiveLock::try_lock() { return m_mutex.try_lock(); }

void IPCRecursiveLock::unlock() {
  if (!ownedByCaller()) {
    throw bip::interprocess_exception(bip::error_info(bip::lock_error),
                                      "unlock by a thread that does not hold the lock");
  }
  m_mutex.unlock();
}

bool IPCRecursiveLock::ownedByCaller() const {
  if (ownerProcess() != getpid()) return false;
  return pthread_equal(readField<pthread_t>(&m_mutex, IPCLockOwnerThreadOffset), pthread_self()) != 0;
}

pid_t IPCRecursiveLock::ownerProcess() const { return readField<pid_t>(&m_mutex, IPCLockOwnerPidOffset); }

unsigned IPCRecursiveLock::recursionCount() const {
  return readField<unsigned>(&m_mutex, IPCLockCountOffset);
}
