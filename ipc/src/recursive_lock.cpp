// The recursive lock of a control block.
#include "ipc/vlipc.h"

#include <boost/interprocess/exceptions.hpp>

#include <pthread.h>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace {

// Implements a lock that its holder may take again, kept entirely in atomic fields. The word is 1
// while the lock is held, and the owner fields and the count describe the holder and its depth.
// Each successful try_lock needs one unlock from the same thread, and only the last unlock frees
// the word. Ownership compares the process as well as the thread, because pthread_self is unique
// only within one process.
std::uint64_t thisThread() { return static_cast<std::uint64_t>(pthread_self()); }

}  // namespace

bool IPCRecursiveLock::try_lock() {
  if (ownedByCaller()) {
    // Relaxed order is enough, as only the holder writes the count.
    __atomic_store_n(&m_count, __atomic_load_n(&m_count, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
    return true;
  }
  std::uint32_t expected = 0;
  // Acquire pairs with the release in unlock, so the new holder sees the former one's writes.
  if (!__atomic_compare_exchange_n(&m_word, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return false;
  __atomic_store_n(&m_ownerThread, thisThread(), __ATOMIC_RELAXED);
  __atomic_store_n(&m_ownerPid, std::int32_t(getpid()), __ATOMIC_RELAXED);
  __atomic_store_n(&m_count, 1u, __ATOMIC_RELAXED);
  return true;
}

void IPCRecursiveLock::unlock() {
  if (!ownedByCaller()) {
    throw bip::interprocess_exception(bip::error_info(bip::lock_error),
                                      "unlock by a thread that does not hold the lock");
  }
  const std::uint32_t left = __atomic_load_n(&m_count, __ATOMIC_RELAXED) - 1;
  __atomic_store_n(&m_count, left, __ATOMIC_RELAXED);
  if (left > 0) return;
  // The owner is cleared before the word is freed; afterwards it could wipe the entries of a new
  // holder.
  __atomic_store_n(&m_ownerPid, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&m_ownerThread, std::uint64_t(0), __ATOMIC_RELAXED);
  __atomic_store_n(&m_word, 0u, __ATOMIC_RELEASE);
}

bool IPCRecursiveLock::ownedByCaller() const {
  // Only the owner writes its own process and thread into the fields, so seeing both
  // while the lock is held means the caller holds it.
  return __atomic_load_n(&m_word, __ATOMIC_ACQUIRE) == 1 &&
         __atomic_load_n(&m_ownerPid, __ATOMIC_RELAXED) == getpid() &&
         __atomic_load_n(&m_ownerThread, __ATOMIC_RELAXED) == thisThread();
}

pid_t IPCRecursiveLock::ownerProcess() const { return __atomic_load_n(&m_ownerPid, __ATOMIC_RELAXED); }

unsigned IPCRecursiveLock::recursionCount() const { return __atomic_load_n(&m_count, __ATOMIC_RELAXED); }
